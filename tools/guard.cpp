// The errors a command can end with, as messages and exit codes.
#include <new>

#include "commands.h"
#include "errors.h"

namespace qern::tool {

int runGuarded(std::ostream& err, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& error) {
    err << "qern: " << error.what() << '\n';
    return kExitUsage;
  } catch (const DataError& error) {
    err << "qern: " << error.what() << '\n';
    return kExitDamaged;
  } catch (const ComponentError& error) {
    err << "qern: " << error.what() << '\n';
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    err << "qern: out of memory\n";
    return kExitUsage;
  } catch (const std::exception& error) {
    err << "qern: " << error.what() << '\n';
    return kExitUsage;
  }
}

}  // namespace qern::tool

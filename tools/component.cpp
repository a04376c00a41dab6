// Creating QERN objects through the host layer's portable creation.
#include "component.h"

#include "errors.h"

namespace qern::tool {

qern::Object createCodec() {
  Result<Object> created = Object::tryCreate();
  if (!created) throw ComponentError("creating the QERN component", created.error().status);
  return std::move(created).value();
}

}  // namespace qern::tool

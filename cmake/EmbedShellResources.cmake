# Script mode: writes OUTPUT, a C++ source holding the bytes of INPUT unchanged, which adds them to the
# platform's resource table as REGISTRY resource RESOURCE_ID, with string STRING_ID = STRING_TEXT,
# while the module loads, and removes them when it unloads.
foreach(required INPUT OUTPUT RESOURCE_ID STRING_ID STRING_TEXT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "EmbedShellResources.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," byteList "${hex}")
# Sixteen bytes ("0xNN," each) to a line.
set(bytes "")
string(LENGTH "${byteList}" listLength)
set(offset 0)
while(offset LESS listLength)
  string(SUBSTRING "${byteList}" ${offset} 80 line)
  string(APPEND bytes "${line}\n    ")
  math(EXPR offset "${offset} + 80")
endwhile()

set(wideText "")
string(LENGTH "${STRING_TEXT}" textLength)
math(EXPR lastIndex "${textLength} - 1")
foreach(index RANGE ${lastIndex})
  string(SUBSTRING "${STRING_TEXT}" ${index} 1 character)
  string(APPEND wideText "'${character}', ")
endforeach()

get_filename_component(inputName "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "\
// Generated from ${inputName} at build time: the module's resources for the platform's resource table.
#include \"qern_platform.h\"

namespace {

// The script's bytes as they stand in the file, and a terminator that is not part of the resource.
const unsigned char registryScript[${byteCount} + 1] = {
    ${bytes}0x00};
const WCHAR registryType[] = {'R', 'E', 'G', 'I', 'S', 'T', 'R', 'Y', 0};
const WCHAR projectName[] = {${wideText}0};

// Adds the resources under this module's handle while it loads; takes them away as it unloads.
struct ModuleResources {
  HMODULE module = QernModuleFromAddress(registryScript);
  ModuleResources() {
    QernAddModuleResource(module, registryType, MAKEINTRESOURCEW(${RESOURCE_ID}), registryScript, ${byteCount});
    QernAddModuleString(module, ${STRING_ID}, projectName);
  }
  ~ModuleResources() { QernRemoveModuleResources(module); }
};
const ModuleResources moduleResources;

}  // namespace
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

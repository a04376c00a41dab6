// The module's object map: QERN with its registry routine, class-object and object creators.
#include "shell/object_map.h"

#include "shell/class_factory.h"
#include "shell/object_creator.h"
#include "shell/registry_update.h"

namespace qern::shell {

namespace {

ObjectMapEntry moduleObjectMap[] = {
    {&CLSID_QERN, &updateRegistry, &ClassFactory::create, &createQernObject, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ObjectMapEntry* objectMap() { return moduleObjectMap; }

}  // namespace qern::shell

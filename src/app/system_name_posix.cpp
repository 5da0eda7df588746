/*
 * Joins three uname fields with spaces; a failed call gives a fixed text.
 */
#include "system_name.h"

#include <sys/utsname.h>

namespace zorva {

std::string systemName() {
    utsname names{};
    if (uname(&names) != 0)
        return "an unknown POSIX system";
    return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

} // namespace zorva

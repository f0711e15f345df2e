#include "tests/support/FilePermissions.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace korvane::test {

namespace {
void capget(__user_cap_data_struct* data)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capget, &header, data);
}
void capset(__user_cap_data_struct* data)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, data);
}
} // namespace

FilePermissionsApply::FilePermissionsApply()
{
    capget(m_saved);
    __user_cap_data_struct obeying[2] = {m_saved[0], m_saved[1]};
    obeying[0].effective &=
        ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH) | CAP_TO_MASK(CAP_FOWNER));
    capset(obeying);
}

FilePermissionsApply::~FilePermissionsApply()
{
    capset(m_saved);
}

} // namespace korvane::test

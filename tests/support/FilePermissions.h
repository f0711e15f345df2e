#pragma once

#include <linux/capability.h>

namespace korvane::test {

// While alive, this thread obeys file permissions even when it runs as root: the capabilities that
// override them leave its effective set.
class FilePermissionsApply
{
public:
    FilePermissionsApply();
    ~FilePermissionsApply();
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

private:
    __user_cap_data_struct m_saved[2] = {};
};

} // namespace korvane::test

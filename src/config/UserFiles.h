// UserFiles: where Norvane keeps its per-user files (DNC.ini, Ports.ini, DNCUtilities.ini,
// language files, scripts named without a folder, the auto-serve files).
// $NORVANE_USER_DIR when set, else the documents folder + "/Brightmill/Norvane/". The folder is
// created when missing; when it cannot be created, the folder of the program is used. The
// path always ends in "/". directory() computes it once per process and then never changes.
#pragma once

#include <QString>

namespace norvane {

class UserFiles
{
public:
    // The process-wide user files directory, computed on first use.
    static QString directory();
    // The rule itself, without the once-per-process memory (used by directory() and tests).
    static QString compute();
    // A folder setting with "/" appended when not empty and missing it.
    static QString withSlash(const QString &folder);
    // A file name without a folder part gets the user files directory put in front.
    static QString resolve(const QString &name, const QString &userDir);
};

} // namespace norvane

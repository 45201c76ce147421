/*
 * Builds the main window's title from the inside out: the source's name first, then the database
 * version, the program version and, outside the brackets, the time-zone difference.
 */
#include "windowTitle.h"

#include "constants.h"

#include "common/format.h"

QString windowTitleText(const WindowTitleInputs& in)
{
    const std::string version = constants::version;
    if (!in.primaryUser && !in.hasDataProvider)
        return QString::fromStdString("Tarnwick Charts [" + version + "]");

    const std::string sid = in.sid.value_or("");
    std::string inner;
    // A file name wins over user and tenant. The SID appears only together with a user.
    if (in.fileName)
        inner = *in.fileName;
    else if (in.tenant && in.primaryUser)
        inner = *in.primaryUser + " " + *in.tenant + "@" + sid;
    else if (in.tenant)
        inner = *in.tenant;
    else if (in.primaryUser)
        inner = *in.primaryUser + "@" + sid;
    if (in.dbVersion)
        inner += ", " + *in.dbVersion;
    inner += " - " + version;

    std::string title = "Tarnwick Charts [" + inner + "]";
    if (in.timeZoneDelta != 0)
        title += " time: " + secondsToTZ(in.timeZoneDelta);
    return QString::fromStdString(title);
}

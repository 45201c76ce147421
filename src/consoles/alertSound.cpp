/*
 * Turns an alert's sound name and percentage into the file path and linear volume that a player
 * needs. Both functions fall back to the settings when the caller gives no value, and both results
 * are computed anew on each call.
 */
#include "consoles/alertSound.h"

#include "common/log.h"
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>

namespace {

// snd of the current directory first, then the program's resource folder.
QString lookup(const QString& file)
{
    const QString local = QDir(QStringLiteral("snd")).filePath(file);
    if (QFileInfo(local).isFile()) {
        log("seems there is a file in the tarnwick snd folder: " + local, 4);
        return local;
    }
    return resourcePathQ(QStringLiteral("snd"), file);
}

} // namespace

QString alertSoundFile(const QString& nameIn)
{
    QString name = nameIn.isEmpty() ? QString::fromStdString(cfg("alertSound", "default")) : nameIn;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".wav");
    QString path = name;
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        path = lookup(name);
    // Covers names with a folder too, which skip the lookup. The path of default.wav is returned
    // without a further check.
    if (!QFileInfo(path).isFile()) {
        log("warning: sound file does not exist: " + name + " will use default.wav", 2);
        path = lookup(QStringLiteral("default.wav"));
    }
    return path;
}

double alertSoundVolume(int percent)
{
    if (percent < 0)
        percent = cfg<int>("alertVolume", 80);
    // 80 gives 0.8 and 150 is cut to 1.0; a negative setting ends as 0.
    return qBound(0.0, percent / 100.0, 1.0);
}

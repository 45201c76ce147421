#pragma once
// Alert sounds: which WAV file a sound name means and at which volume it plays.
#include <QString>

// The file of a sound name: empty means the setting alertSound (default
// "default"); a name without "." gets ".wav"; a name without a folder is looked
// up in "snd" of the current directory, then in the program's own "snd" folder.
// A file that does not exist gives default.wav (logged as a warning).
QString alertSoundFile(const QString& name);

// The player's linear volume (0 to 1) of a volume in percent: negative means the
// setting alertVolume (default 80); values above 100 play at full volume.
double alertSoundVolume(int percent);

#include "SoundPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace norvane {

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play(const QString &path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile() || !fi.isReadable())
        return;
    // Made on first use, so that a run that never plays a sound never touches the sound system.
    if (!m_effect)
        m_effect = new QSoundEffect(this);
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(fi.absoluteFilePath()));
    // Plays once it has loaded; a file that does not decode ends in the error state, silently.
    m_effect->play();
    m_lastPlayed = fi.absoluteFilePath();
}

} // namespace norvane

// SoundPlayer: the event sounds of a machine profile (finished sending, start of a reception,
// ...). Plays a WAV file asynchronously; a new sound cuts off the one still playing. A missing or
// unplayable file, or a system without a sound device, is silent: playing never blocks and never
// reports anything.
#pragma once

#include <QObject>
#include <QString>

class QSoundEffect;

namespace norvane {

class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    void play(const QString &path);
    // The file last asked for that exists (tests; empty when none was played).
    const QString &lastPlayed() const { return m_lastPlayed; }

private:
    QSoundEffect *m_effect = nullptr;
    QString m_lastPlayed;
};

} // namespace norvane

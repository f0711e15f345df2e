#pragma once

#include <QObject>
#include <QSoundEffect>
#include <QString>

namespace korvane {

// Starts a WAV file playing and returns at once. A missing or unplayable file, or no audio output,
// gives the system beep instead; nothing is ever reported.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);

    void play(const QString& wavFile);

    // The sound of every capture: "l.wav" beside the program file, wherever the current directory is.
    static QString captureSoundFile();

    // How many times the beep stood in for the sound; the tests read it.
    int beeps() const { return m_beeps; }

private:
    void playWhenLoaded();
    void beep();

    QSoundEffect m_effect;
    bool m_playRequested = false;
    int m_beeps = 0;
};

} // namespace korvane

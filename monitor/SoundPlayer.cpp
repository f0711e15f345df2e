#include "monitor/SoundPlayer.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QUrl>

namespace korvane {

QString SoundPlayer::captureSoundFile()
{
    return QApplication::applicationDirPath() + QStringLiteral("/l.wav");
}

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent)
{
    // One effect for the whole run: loading happens once per file, not on every tick.
    connect(&m_effect, &QSoundEffect::statusChanged, this, &SoundPlayer::playWhenLoaded);
}

void SoundPlayer::play(const QString& wavFile)
{
    if (!QFileInfo(wavFile).isFile() || QMediaDevices::defaultAudioOutput().isNull()) {
        beep();
        return;
    }
    m_playRequested = true;
    const QUrl source = QUrl::fromLocalFile(wavFile);
    if (m_effect.source() != source)
        m_effect.setSource(source);
    playWhenLoaded();
}

void SoundPlayer::playWhenLoaded()
{
    if (!m_playRequested)
        return;
    switch (m_effect.status()) {
    case QSoundEffect::Ready:
        m_playRequested = false;
        m_effect.play();
        break;
    case QSoundEffect::Error:
        m_playRequested = false;
        beep();
        break;
    case QSoundEffect::Null:
    case QSoundEffect::Loading:
        break;
    }
}

void SoundPlayer::beep()
{
    ++m_beeps;
    QApplication::beep();
}

} // namespace korvane

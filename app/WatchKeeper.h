#pragma once

#include "monitor/Watch.h"

#include <QMetaObject>
#include <QObject>

#include <optional>

namespace korvane {

class TForm1;

// Keeps the running watch while the user wants it taken up again at start-up: written at every Start
// and as soon as the option is turned on during monitoring, at once, so that a crash or a power cut
// resumes too; Stop and Reset coordinates forget it. At start-up it sets the monitor up as the user had
// it and arms monitoring as Start does, without a box.
class WatchKeeper : public QObject
{
    Q_OBJECT
public:
    explicit WatchKeeper(TForm1& form);

    // Opens the stored watch's page and arms monitoring once it has loaded, or after the page-open wait,
    // whichever comes first; false when the option is off or no watch is kept.
    bool resumeStoredWatch();

    // The watch the monitor runs now; nullopt when its offsets are no numbers (never saved).
    std::optional<Watch> currentWatch() const;

private:
    void storeIfRunning();
    void forget();
    void armResumed();

    TForm1& m_form;
    // The resumed watch until its monitoring is armed.
    std::optional<Watch> m_resuming;
    QMetaObject::Connection m_pageLoaded;
};

} // namespace korvane

#pragma once

#include <QString>

namespace korvane {

// A background watch's id: given once when the watch is added and never changed, so that its history,
// tracked figures and report stay its own whatever it is called later. The main tab's watch is the
// empty id.

// A new id, unlike any other: "w" and 16 hex digits.
QString newWatchId();
// The id of a watch kept before watches had ids, from the name it was kept under then: the same name
// always gives the same id, so its earlier captures stay its own.
QString watchIdOfName(const QString& name);
// Whether text can be a kept watch's id: 1 to 64 ASCII letters, digits, '-' and '_'.
bool isWatchId(const QString& text);

// Who took a capture: the main tab's watch, or a background watch by its id and its name now. Its caption
// and where its snapshots go follow from it, and from nothing else.
class WatchId
{
public:
    static WatchId mainTab() { return WatchId(QString(), QString()); }
    static WatchId background(const QString& id, const QString& name) { return WatchId(id, name); }

    bool isMainTab() const { return m_id.isEmpty(); }
    // Empty for the main tab's.
    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    // What the user knows it by: its name, or 收入监视 for the main tab's, which has none.
    QString caption() const;
    // "./tupian" for the main tab's, "./tupian/<name>" for a background watch's, relative to the current
    // directory.
    QString snapshotFolder() const;
    // "<folder>/<stamp>.jpg".
    QString snapshotPath(const QString& captureStamp) const;

    bool operator==(const WatchId& other) const { return m_id == other.m_id && m_name == other.m_name; }
    bool operator!=(const WatchId& other) const { return !(*this == other); }

private:
    WatchId(const QString& id, const QString& name) : m_id(id), m_name(name) {}

    QString m_id;
    QString m_name;
};

// 收入监视: the main tab's watch's caption.
QString mainWatchCaption();

} // namespace korvane

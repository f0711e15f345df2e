#pragma once

#include "monitor/BackgroundWatch.h"
#include "monitor/Watch.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QTreeWidget;

namespace korvane {

class WatchFleet;

// The list of background watches in 设置: each with its name, page, interval, state, the time of its
// latest capture and of its next, and the buttons that add the main tab's running watch, rename, pause
// or resume, and remove the selected one. A name is renamed in place in the list. A removal is asked
// first and may be undone until 设置 closes.
class WatchListPanel : public QWidget
{
    Q_OBJECT
public:
    // The main tab's running watch and its page's title; nullopt while the main tab runs none.
    struct MainWatch
    {
        Watch watch;
        QString title;
    };
    using MainWatchSource = std::function<std::optional<MainWatch>()>;

    WatchListPanel(WatchFleet& fleet, MainWatchSource mainWatch, QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* removeButton() const { return m_remove; }
    // Shown while there is a removal to undo: brings the latest removed watch back.
    QPushButton* undoRemoveButton() const { return m_undoRemove; }

    // Room for every column and button, and for a few rows.
    QSize sizeHint() const override;

    // Shows the watches and their states anew, and whether the main tab runs a watch to add.
    void showWatches();

protected:
    // 设置 closed: its removals can no longer be undone.
    void hideEvent(QHideEvent* event) override;

private:
    // Where a removed watch was in the list, and the watch as it was.
    struct Removed
    {
        int index;
        BackgroundWatch watch;
    };

    int selected() const;
    void showButtons();
    void fitColumns();
    void removeSelected();
    void undoRemove();

    WatchFleet& m_fleet;
    MainWatchSource m_mainWatch;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_undoRemove = nullptr;
    // The removals since 设置 opened, the latest last.
    QList<Removed> m_removed;
};

} // namespace korvane

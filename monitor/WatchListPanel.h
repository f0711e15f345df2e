#pragma once

#include "monitor/Watch.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QTreeWidget;

namespace korvane {

class WatchFleet;

// The list of background watches in 设置: each with its name, page, interval and the time and state of
// its latest capture, and the buttons that add the main tab's running watch, rename, pause or resume,
// and remove the selected one. A name is renamed in place in the list.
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

    // Shows the watches and their states anew, and whether the main tab runs a watch to add.
    void showWatches();

private:
    int selected() const;
    void showButtons();

    WatchFleet& m_fleet;
    MainWatchSource m_mainWatch;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace korvane

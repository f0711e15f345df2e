#include "monitor/WatchListPanel.h"

#include "core/Handlers.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchRunner.h"
#include "widgets/MessageBoxes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {
QString stateText(const WatchRunner& runner)
{
    const WatchStatus& status = runner.status();
    QStringList parts;
    if (status.capturedAt.isValid())
        parts.append(status.capturedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (runner.watch().paused)
        parts.append(QStringLiteral("已暂停"));
    else if (status.running)
        parts.append(QStringLiteral("正在截图…"));
    for (const QString& said : {status.problem, status.notice}) {
        if (!said.isEmpty())
            parts.append(said);
    }
    return parts.join(QStringLiteral("  "));
}
} // namespace

WatchListPanel::WatchListPanel(WatchFleet& fleet, MainWatchSource mainWatch, QWidget* parent)
    : QWidget(parent), m_fleet(fleet), m_mainWatch(std::move(mainWatch))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("网页"), QStringLiteral("间隔"), QStringLiteral("最近截图")});
    m_list->header()->setStretchLastSection(true);
    // A few rows in view: 设置 stays within a small screen.
    m_list->setMaximumHeight(120);
    // Renaming is editing the name in place, started by the button only.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("加入当前监视"), this);
    m_rename = new QPushButton(QStringLiteral("改名"), this);
    m_pause = new QPushButton(QStringLiteral("暂停"), this);
    m_remove = new QPushButton(QStringLiteral("移除"), this);
    for (QPushButton* button : {m_add, m_rename, m_pause, m_remove})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, guarded([this] {
                if (const std::optional<MainWatch> main = m_mainWatch())
                    m_fleet.add(main->watch, main->title);
            }));
    connect(m_rename, &QPushButton::clicked, this, guarded([this] {
                if (QTreeWidgetItem* item = m_list->topLevelItem(selected()))
                    m_list->editItem(item, 0);
            }));
    connect(m_pause, &QPushButton::clicked, this, guarded([this] {
                const int index = selected();
                if (index >= 0)
                    m_fleet.setPaused(index, !m_fleet.at(index).watch().paused);
            }));
    connect(m_remove, &QPushButton::clicked, this, guarded([this] {
                const int index = selected();
                if (index >= 0)
                    m_fleet.remove(index);
            }));
    // Renamed once the list has closed the editor: the list is shown anew after the change.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const int index = m_list->indexOfTopLevelItem(item);
        const QString wanted = item->text(0);
        if (column != 0 || index < 0 || index >= m_fleet.count() || wanted == m_fleet.at(index).watch().name)
            return;
        QTimer::singleShot(0, this, guarded([this, index, wanted] {
                               if (index >= m_fleet.count())
                                   return;
                               const QString kept = m_fleet.rename(index, wanted);
                               // A wanted name that comes to the name it had changes nothing but the row.
                               showWatches();
                               if (!kept.isEmpty())
                                   showInformationBox(this, kept);
                           }));
    });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { showButtons(); });
    connect(&m_fleet, &WatchFleet::changed, this, [this] { showWatches(); });
    showWatches();
}

int WatchListPanel::selected() const
{
    return m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
}

void WatchListPanel::showWatches()
{
    const QSignalBlocker quiet(m_list);
    const int current = selected();
    // An item being renamed keeps its editor: a status that changes meanwhile waits for the next showing.
    if (m_list->currentItem() && m_list->itemWidget(m_list->currentItem(), 0))
        return;
    m_list->clear();
    for (int i = 0; i < m_fleet.count(); ++i) {
        const WatchRunner& runner = m_fleet.at(i);
        auto* item = new QTreeWidgetItem(
            m_list, {runner.watch().name, runner.watch().watch.address.toString(),
                     QStringLiteral("%1 秒").arg(runner.watch().watch.intervalSeconds), stateText(runner)});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setToolTip(3, stateText(runner));
    }
    if (m_fleet.count() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(std::clamp(current, 0, m_fleet.count() - 1)));
    showButtons();
}

void WatchListPanel::showButtons()
{
    const int index = selected();
    m_add->setEnabled(m_mainWatch().has_value());
    for (QPushButton* button : {m_rename, m_pause, m_remove})
        button->setEnabled(index >= 0);
    m_pause->setText(index >= 0 && m_fleet.at(index).watch().paused ? QStringLiteral("继续")
                                                                      : QStringLiteral("暂停"));
}

} // namespace korvane

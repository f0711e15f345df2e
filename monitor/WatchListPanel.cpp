#include "monitor/WatchListPanel.h"

#include "core/Clock.h"
#include "core/Handlers.h"
#include "core/PageAddress.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchRunner.h"
#include "widgets/MessageBoxes.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {
enum Column { NameColumn, PageColumn, IntervalColumn, StateColumn, CapturedColumn, NextColumn, ColumnCount };

// Rows the list has room for before it scrolls.
constexpr int ShownRows = 5;

// The page as the list tells pages apart: host and path, without scheme, login, query or fragment.
QString hostAndPath(const QUrl& address)
{
    QString shown =
        address.adjusted(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toDisplayString();
    if (shown.startsWith(QLatin1String("//")))
        shown.remove(0, 2);
    return shown;
}

// The time alone when it is today's.
QString shownTime(const QDateTime& time)
{
    return time.toString(time.date() == Clock::now().date() ? QStringLiteral("HH:mm:ss")
                                                            : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString stateText(const WatchRunner& runner)
{
    const WatchStatus& status = runner.status();
    if (status.running)
        return QStringLiteral("正在截图…");
    if (runner.watch().paused)
        return QStringLiteral("已暂停");
    // Lateness and trouble: the runner keeps one problem, the latest.
    if (!status.problem.isEmpty())
        return status.problem;
    if (!status.notice.isEmpty())
        return status.notice;
    return status.capturedAt.isValid() ? QStringLiteral("正常") : QStringLiteral("等待第一次截图");
}

// The state and what else the runner says of the watch, a line each.
QString stateTip(const WatchRunner& runner)
{
    QStringList lines{stateText(runner)};
    for (const QString& said : {runner.status().problem, runner.status().notice}) {
        if (!said.isEmpty() && !lines.contains(said))
            lines.append(said);
    }
    return lines.join(u'\n');
}
} // namespace

WatchListPanel::WatchListPanel(WatchFleet& fleet, MainWatchSource mainWatch, QWidget* parent)
    : QWidget(parent), m_fleet(fleet), m_mainWatch(std::move(mainWatch))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("网页"), QStringLiteral("间隔"),
                             QStringLiteral("状态"), QStringLiteral("最近截图"), QStringLiteral("下次截图")});
    m_list->header()->setStretchLastSection(true);
    // A page's path and a problem differ at their ends as often as at their starts.
    m_list->setTextElideMode(Qt::ElideMiddle);
    // Renaming is editing the name in place, started by the button only.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("加入当前监视"), this);
    m_rename = new QPushButton(QStringLiteral("改名"), this);
    m_pause = new QPushButton(QStringLiteral("暂停"), this);
    m_remove = new QPushButton(QStringLiteral("移除"), this);
    m_undoRemove = new QPushButton(QStringLiteral("撤销移除"), this);
    m_undoRemove->hide();
    for (QPushButton* button : {m_add, m_rename, m_pause, m_remove, m_undoRemove})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, guarded([this] {
                if (const std::optional<MainWatch> main = m_mainWatch())
                    m_fleet.add(main->watch, main->title);
            }));
    connect(m_rename, &QPushButton::clicked, this, guarded([this] {
                if (QTreeWidgetItem* item = m_list->topLevelItem(selected()))
                    m_list->editItem(item, NameColumn);
            }));
    connect(m_pause, &QPushButton::clicked, this, guarded([this] {
                const int index = selected();
                if (index >= 0)
                    m_fleet.setPaused(index, !m_fleet.at(index).watch().paused);
            }));
    connect(m_remove, &QPushButton::clicked, this, guarded([this] { removeSelected(); }));
    connect(m_undoRemove, &QPushButton::clicked, this, guarded([this] { undoRemove(); }));
    // Renamed once the list has closed the editor: the list is shown anew after the change.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const int index = m_list->indexOfTopLevelItem(item);
        const QString wanted = item->text(NameColumn);
        if (column != NameColumn || index < 0 || index >= m_fleet.count() ||
            wanted == m_fleet.at(index).watch().name)
            return;
        QTimer::singleShot(0, this, guarded([this, index, wanted] {
                               // The row shows the name the watch has: a wanted name that comes to the
                               // name it had, or one that could not be kept, gives way to it.
                               const auto showNames = qScopeGuard([this] { showWatches(); });
                               if (index >= m_fleet.count())
                                   return;
                               if (const Expected<> moved = m_fleet.rename(index, wanted); !moved)
                                   showInformationBox(this, moved.error());
                           }));
    });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { showButtons(); });
    connect(&m_fleet, &WatchFleet::changed, this, [this] { showWatches(); });
    showWatches();
}

QSize WatchListPanel::sizeHint() const
{
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int frame = 2 * m_list->frameWidth();
    const int rowHeight =
        m_list->topLevelItemCount() > 0 ? m_list->sizeHintForRow(0) : m_list->fontMetrics().height() + frame;
    const QSize list(m_list->header()->length() + frame + scrollBar,
                     m_list->header()->sizeHint().height() + ShownRows * rowHeight + frame);
    const QSize rest = QWidget::sizeHint() - m_list->sizeHint();
    return {std::max(QWidget::sizeHint().width(), list.width()), list.height() + std::max(0, rest.height())};
}

void WatchListPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A window minimised or on another desktop is still open.
    if (event->spontaneous())
        return;
    // Only its own widgets: it may be hidden as the window goes, after what it is given.
    m_removed.clear();
    m_undoRemove->hide();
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
    if (m_list->currentItem() && m_list->itemWidget(m_list->currentItem(), NameColumn))
        return;
    m_list->clear();
    for (int i = 0; i < m_fleet.count(); ++i) {
        const WatchRunner& runner = m_fleet.at(i);
        const BackgroundWatch& watch = runner.watch();
        const std::optional<QDateTime> next = runner.nextTickAt();
        const QString none = QStringLiteral("—");
        auto* item = new QTreeWidgetItem(
            m_list, {watch.name, hostAndPath(watch.watch.address),
                     QStringLiteral("%1 秒").arg(watch.watch.intervalSeconds), stateText(runner),
                     runner.status().capturedAt.isValid() ? shownTime(runner.status().capturedAt) : none,
                     next ? shownTime(*next) : none});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        for (int column = 0; column < ColumnCount; ++column)
            item->setToolTip(column, item->text(column));
        // The whole address, for pages alike but for their query; never the login.
        item->setToolTip(PageColumn, pageWithoutLogin(watch.watch.address.toString()));
        item->setToolTip(StateColumn, stateTip(runner));
        const QString dayAndTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        if (runner.status().capturedAt.isValid())
            item->setToolTip(CapturedColumn, runner.status().capturedAt.toString(dayAndTime));
        if (next)
            item->setToolTip(NextColumn, next->toString(dayAndTime));
    }
    fitColumns();
    if (m_fleet.count() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(std::clamp(current, 0, m_fleet.count() - 1)));
    showButtons();
}

void WatchListPanel::fitColumns()
{
    // Each column as wide as its texts, but a long name, page or problem is elided (its tooltip tells
    // it whole), so that the columns after it stay in view. The state and the times have their room
    // from the start: a problem or a first capture comes once 设置 is open.
    const QFontMetrics metrics = m_list->fontMetrics();
    const int wide = metrics.horizontalAdvance(QStringLiteral("中")) * 16;
    const int time = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 2 * metrics.averageCharWidth();
    for (int column = 0; column < ColumnCount; ++column) {
        m_list->resizeColumnToContents(column);
        const int contents = m_list->columnWidth(column);
        if (column == StateColumn)
            m_list->setColumnWidth(column, wide);
        else if (column == CapturedColumn || column == NextColumn)
            m_list->setColumnWidth(column, std::max(contents, time));
        else if (column != IntervalColumn)
            m_list->setColumnWidth(column, std::min(contents, wide));
    }
    updateGeometry();
}

void WatchListPanel::showButtons()
{
    const int index = selected();
    m_add->setEnabled(m_mainWatch().has_value());
    for (QPushButton* button : {m_rename, m_pause, m_remove})
        button->setEnabled(index >= 0);
    m_pause->setText(index >= 0 && m_fleet.at(index).watch().paused ? QStringLiteral("继续")
                                                                      : QStringLiteral("暂停"));
    m_undoRemove->setVisible(!m_removed.isEmpty());
    if (!m_removed.isEmpty())
        m_undoRemove->setToolTip(QStringLiteral("放回刚移除的监视“%1”").arg(m_removed.last().watch.name));
}

void WatchListPanel::removeSelected()
{
    const int index = selected();
    if (index < 0)
        return;
    const QString name = m_fleet.at(index).watch().name;
    if (!askQuestion(this,
                     QStringLiteral("移除监视“%1”（%2）？\n\n它不再截图；已有的截图和收入历史都会保留。"
                                    "关闭设置之前可以撤销。")
                         .arg(name, hostAndPath(m_fleet.at(index).watch().watch.address)),
                     QStringLiteral("移除"), QStringLiteral("取消")))
        return;
    // The list may have changed while the question was open.
    if (index >= m_fleet.count() || m_fleet.at(index).watch().name != name)
        return;
    m_removed.append({index, m_fleet.remove(index)});
    showButtons();
}

void WatchListPanel::undoRemove()
{
    if (m_removed.isEmpty())
        return;
    // Kept for another try when the watch cannot come back.
    const Removed& removed = m_removed.last();
    m_fleet.restore(removed.index, removed.watch);
    const int index = std::min(removed.index, m_fleet.count() - 1);
    m_removed.removeLast();
    m_list->setCurrentItem(m_list->topLevelItem(index));
    showButtons();
}

} // namespace korvane

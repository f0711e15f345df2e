/*
 * Shows the captures that HistoryStore holds for one page, for one watch or for all of them over a
 * chosen range, as charts, a check list of figures, a table and a CSV export. reload is the hub:
 * it rebuilds the watch choice, reads the captures from the store and hands them to m_series,
 * which the charts, the table model and the check list then read. When "全部" is chosen,
 * rowsOfEveryWatch puts each watch's caption before its figures' labels, so the figures of
 * different watches stay apart. m_watches stays nullopt until setWatches is first called, and
 * captionOf, knownWatch, pageOf and removedCaption each treat that state apart. The two settings
 * shown here are written to Settings and read back from it, with signal blockers so that a value
 * read back is not written again.
 */
#include "history/HistoryWindow.h"

#include "core/Clock.h"
#include "core/FileWriter.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "core/TrackedFigures.h"
#include "core/WatchId.h"
#include "history/AlertRulesDialog.h"
#include "history/CaptureListModel.h"
#include "history/CapturePreview.h"
#include "history/HistoryStore.h"
#include "widgets/WindowFont.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QHash>
#include <QSet>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace korvane {

namespace {

// What the choice of watch shows of a name before it elides it.
constexpr int MinWatchChoiceCharacters = 16;

// The conditions button's tooltip while a single watch is shown; reload swaps in another text
// while "全部" is shown.
const QString ConditionsTip =
    QStringLiteral("只在数字满足条件时提醒：高于、低于、上升、下降、变化超过、长时间没有变化");

// The room of the pictures is set in GB of 1024^3 bytes.
constexpr double BytesPerGB = 1024.0 * 1024.0 * 1024.0;

// A figure of rows shown together with other watches' names its watch: each watch's figures are charted,
// listed and exported apart.
QString labelInWatch(const QString& caption, const QString& label)
{
    // For example, caption "Shop" and label "Sales" give "Shop·Sales".
    return caption + QStringLiteral("·") + label;
}

// The key a figure of a watch has among all the watches' figures.
QString keyInWatch(const QString& caption, const QString& key)
{
    // The key is split at its first two colons only, so the label after the second colon may hold
    // colons of its own. For example, "3:x:a:b" with caption "Shop" gives figureKey("Shop·a:b",
    // "x", 3).
    const qsizetype first = key.indexOf(u':');
    const qsizetype second = key.indexOf(u':', first + 1);
    // A key with fewer than two colons is returned as it is, without the watch's caption.
    if (first < 0 || second < 0)
        return key;
    return figureKey(labelInWatch(caption, key.mid(second + 1)), key.mid(first + 1, second - first - 1),
                     key.left(first).toInt());
}

// The rows of every watch, each figure labelled with its watch's caption, and the keys each watch tracks:
// its user's choice, else what its latest capture with figures is judged by, as when it was taken. Watches
// go by id, so that a renamed watch is one watch under its caption now.
std::pair<QVector<CaptureRow>, QStringList>
rowsOfEveryWatch(QVector<CaptureRow> rows, const QString& page,
                 const std::function<QString(const CaptureRow&)>& captionOf)
{
    // Walks the rows newest first, taking rows to be oldest first: each watch's caption comes from
    // its newest row's recorded name. Its recent figures are added from newer to older, and only
    // from rows that were read and have figures.
    QHash<QString, RecentFigures> recentOf;
    QHash<QString, QString> captions;
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if (!captions.contains(row->watchId))
            captions.insert(row->watchId, captionOf(*row));
        if (row->read && !row->figures.isEmpty())
            recentOf[row->watchId].addOlder(row->figures);
    }
    // The tracked keys are worked out in each watch's own key form, before any label is changed.
    // keyInWatch then carries them into the captioned form.
    QHash<QString, QStringList> trackedOf;
    for (auto recent = recentOf.cbegin(); recent != recentOf.cend(); ++recent)
        trackedOf.insert(recent.key(), trackedKeys(chosenTracked(page, recent.key()), recent.value()));
    // The watches in the order they first captured.
    QStringList tracked;
    QSet<QString> listed;
    // A watch with no read row that has figures has no entry in trackedOf, so it adds no keys
    // here.
    for (const CaptureRow& row : rows) {
        if (listed.contains(row.watchId))
            continue;
        listed.insert(row.watchId);
        for (const QString& key : trackedOf.value(row.watchId))
            tracked.append(keyInWatch(captions.value(row.watchId), key));
    }
    // Labels change in place only after the tracked keys are worked out. They use the same
    // captions that keyInWatch used, so the labels and the keys agree.
    for (CaptureRow& row : rows)
        for (Figure& figure : row.figures)
            figure.label = labelInWatch(captions.value(row.watchId), figure.label);
    return {std::move(rows), tracked};
}


} // namespace

// Builds the three bands (controls, figures and charts, table) and wires them up. Nothing is read
// here: the first reload comes from showPage, followPage or a store signal while the window is
// visible.
HistoryWindow::HistoryWindow(HistoryStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(store)
{
    setWindowTitle(QStringLiteral("收入历史"));
    setFont(windowFont());
    resize(1120, 760);

    // A QButtonGroup is exclusive by default, so checking one range button unchecks the one
    // before.
    auto* ranges = new QButtonGroup(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("范围："), this));
    const std::array<QString, 4> rangeCaptions = {QStringLiteral("今天"), QStringLiteral("7天"),
                                                  QStringLiteral("30天"), QStringLiteral("全部")};
    // Button i stands for HistoryRange(i), so the order of rangeCaptions must follow the order of
    // the enum.
    for (std::size_t i = 0; i < m_rangeButtons.size(); ++i) {
        auto* button = new QPushButton(rangeCaptions[i], this);
        button->setCheckable(true);
        ranges->addButton(button);
        top->addWidget(button);
        m_rangeButtons[i] = button;
        const auto range = HistoryRange(i);
        connect(button, &QPushButton::clicked, this, guarded([this, range] { setRange(range); }));
    }
    // m_range starts as Today, so that button starts checked.
    rangeButton(m_range)->setChecked(true);
    m_yesterday = new QCheckBox(QStringLiteral("昨天"), this);
    m_yesterday->setToolTip(QStringLiteral("在今天的图上用浅色画出昨天同一时间的数字"));
    m_weekAverage = new QCheckBox(QStringLiteral("近7天平均"), this);
    m_weekAverage->setToolTip(QStringLiteral("在今天的图上用浅色虚线画出此前 7 天同一时间的平均数"));
    // Both boxes just reload; reload honours them only in the Today range.
    for (QCheckBox* earlier : {m_yesterday, m_weekAverage}) {
        connect(earlier, &QCheckBox::toggled, this, guarded([this] { reload(); }));
        top->addWidget(earlier);
    }
    top->addWidget(new QLabel(QStringLiteral("网页："), this));
    m_watchChoice = new QComboBox(this);
    // A long watch name is elided, with the whole of it in its tooltip: the window never grows past the
    // screen for it.
    m_watchChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_watchChoice->setMinimumContentsLength(MinWatchChoiceCharacters);
    // fillWatchChoice blocks this signal while it rebuilds the items, so a rebuild inside reload
    // never calls reload again.
    connect(m_watchChoice, &QComboBox::currentIndexChanged, this, guarded([this] { reload(); }));
    top->addWidget(m_watchChoice);
    top->addStretch();
    m_alertOnlyOnChange = new QCheckBox(QStringLiteral("仅在数字变化时提醒"), this);
    m_alertOnlyOnChange->setChecked(Settings::instance().value(Option::AlertOnlyOnChange));
    // Writing the setting also emits Settings::changed, which reaches the handler below; its
    // blocker keeps this slot from running a second time.
    connect(m_alertOnlyOnChange, &QCheckBox::toggled, this, [](bool on) {
        runHandler([on] { Settings::instance().setValue(Option::AlertOnlyOnChange, on); });
    });
    // The option can be changed in 设置 as well.
    connect(&Settings::instance(), &Settings::changed, this, [this] {
        const QSignalBlocker quiet(m_alertOnlyOnChange);
        m_alertOnlyOnChange->setChecked(Settings::instance().value(Option::AlertOnlyOnChange));
    });
    top->addWidget(m_alertOnlyOnChange);
    top->addWidget(new QLabel(QStringLiteral("历史截图最多占用"), this));
    m_pictureRoom = new QDoubleSpinBox(this);
    // The lowest value is 0.1 GB, so the field never asks for a limit of zero.
    m_pictureRoom->setRange(0.1, 10000);
    m_pictureRoom->setDecimals(1);
    m_pictureRoom->setSingleStep(0.5);
    m_pictureRoom->setSuffix(QStringLiteral(" GB"));
    m_pictureRoom->setToolTip(
        QStringLiteral("收入历史为每次截图另存一份图片。tupian 里的截图被同一分钟的下一次截图替换后，"
                       "这份图片就单独占用磁盘空间；超出上限时，最早的这类图片会被删除（记录保留，"
                       "标为“截图已清理”）。tupian 文件夹里的文件不受影响。"));
    // The stored value is bytes; for example, 2147483648 bytes shows as 2.0 GB.
    m_pictureRoom->setValue(double(Settings::instance().value(Option::PictureRoomBytes)) / BytesPerGB);
    // Set when the user is done with the field, not at every digit typed: a smaller limit removes pictures.
    m_pictureRoom->setKeyboardTracking(false);
    connect(m_pictureRoom, &QDoubleSpinBox::valueChanged, this, [this](double gigabytes) {
        runHandler([this, gigabytes] {
            // The conversion to qlonglong truncates; for example, 0.5 GB is stored as 536870912
            // bytes.
            Settings::instance().setValue(Option::PictureRoomBytes, qlonglong(gigabytes * BytesPerGB));
        });
    });
    top->addWidget(m_pictureRoom);
    m_pictureRoomUse = new QLabel(this);
    top->addWidget(m_pictureRoomUse);
    m_exportButton = new QPushButton(QStringLiteral("导出CSV…"), this);
    connect(m_exportButton, &QPushButton::clicked, this, guarded([this] { exportCsv(); }));
    top->addWidget(m_exportButton);
    m_settingsButton = new QPushButton(QStringLiteral("设置…"), this);
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { emit settingsRequested(); });
    top->addWidget(m_settingsButton);

    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    // The banner stays hidden until showProblem finds some text for it.
    m_problem->setStyleSheet(QStringLiteral("color: #c03020;"));
    m_problem->hide();

    m_choices = new QListWidget(this);
    m_choices->setFixedWidth(190);
    m_choices->setToolTip(QStringLiteral("勾选要跟踪的数字：图上画出它们，“仅在数字变化时提醒”只比较它们。"));
    connect(m_choices, &QListWidget::itemChanged, this, guarded([this] { choicesChanged(); }));
    auto* choices = new QVBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("跟踪的数字："), this));
    choices->addWidget(m_choices, 1);
    m_conditionsButton = new QPushButton(QStringLiteral("提醒条件…"), this);
    connect(m_conditionsButton, &QPushButton::clicked, this, guarded([this] { openConditions(); }));
    choices->addWidget(m_conditionsButton);

    // The charts hold a reference to m_series and read it at each redraw, so m_series must be
    // filled before redraw is called.
    m_charts = new FigureCharts(m_series, this);
    connect(m_charts, &FigureCharts::captureClicked, this, [this](int row) {
        // The clicked row indexes m_series.rows(). The table may order its rows otherwise, so
        // listRowOf maps the row to the table's own row.
        m_preview->showCapture(m_series.rows()[row]);
        m_list->selectRow(m_model->listRowOf(row));
    });
    m_preview = new CapturePreview(m_store, this);

    auto* middle = new QHBoxLayout;
    middle->addLayout(choices);
    middle->addWidget(m_charts, 1);
    middle->addWidget(m_preview);

    m_model = new CaptureListModel(this);
    m_list = new QTableView(this);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    // Fixed rows and columns: the view never measures the rows of a long range.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(CaptureListModel::TimeColumn, 170);
    m_list->setColumnWidth(CaptureListModel::FiguresColumn, 420);
    m_list->setColumnWidth(CaptureListModel::ReasonColumn, 260);
    // The table's current row is mapped back to its capture by rowAt. An invalid index, such as
    // one cleared by a model reset, shows nothing.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                runHandler([this, current] {
                    if (current.isValid())
                        m_preview->showCapture(m_model->rowAt(current.row()));
                });
            });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_problem);
    layout->addLayout(middle, 3);
    m_emptyHint =
        new QLabel(QStringLiteral("这里还没有截图。在“收入监视”页打开收入网页，框好数字，点“保存坐标”，"
                                  "再点“开始”：每次截图都记在这里。提醒渠道、同时监视的网页和每日汇报"
                                  "可以先在“设置…”里设好。"),
                   this);
    m_emptyHint->setWordWrap(true);
    m_emptyHint->hide();
    layout->addWidget(m_emptyHint);
    layout->addWidget(m_list, 2);

    connect(&m_store, &HistoryStore::problemChanged, this, guarded([this] { showProblem(); }));
    // Hidden windows skip the reload; showPage reloads them anyway when they are next shown.
    const auto reloadShown = [this] {
        if (isVisible())
            reload();
    };
    connect(&m_store, &HistoryStore::captureRecorded, this, guarded(reloadShown));
    connect(&m_store, &HistoryStore::picturesCleared, this, guarded(reloadShown));
    connect(&m_store.pictureRoom(), &PictureRoom::measured, this, guarded([this] { showPictureRoom(); }));
    // Only the picture room key matters here. The blocker keeps the new value from being written
    // back through valueChanged.
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        if (key != QLatin1String(Option::PictureRoomBytes.key))
            return;
        runHandler([this] {
            const QSignalBlocker quiet(m_pictureRoom);
            m_pictureRoom->setValue(double(Settings::instance().value(Option::PictureRoomBytes)) /
                                    BytesPerGB);
            showPictureRoom();
        });
    });
    // The default asks the user with a save dialog; a caller may put another function in its
    // place.
    chooseExportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("导出收入历史"),
                                            QStringLiteral("收入历史.csv"),
                                            QStringLiteral("CSV 文件 (*.csv)"));
    };
}

HistoryWindow::~HistoryWindow() = default;

// showNormal also restores a minimised window before it is raised.
void HistoryWindow::showPage(const QString& page)
{
    m_page = page;
    reload();
    showNormal();
    raise();
    activateWindow();
}

// A hidden window only records the page; the next showPage reads it.
void HistoryWindow::followPage(const QString& page)
{
    if (page == m_page)
        return;
    m_page = page;
    if (isVisible())
        reload();
}

// Sets the button checked as well, so a call from code matches the buttons.
void HistoryWindow::setRange(HistoryRange range)
{
    m_range = range;
    rangeButton(range)->setChecked(true);
    // The days before are drawn beside one day's charts.
    m_yesterday->setEnabled(range == HistoryRange::Today);
    m_weekAverage->setEnabled(range == HistoryRange::Today);
    reload();
}

// "全部" holds no data, which gives nullopt; the main tab's item holds an empty string, which gives
// "".
std::optional<QString> HistoryWindow::shownWatch() const
{
    const QVariant watch = m_watchChoice->currentData();
    return watch.isValid() ? std::optional<QString>(watch.toString()) : std::nullopt;
}

// The first call always gets through, even with an empty list, because nullopt never equals a
// list. From then on, watches that are not in the list count as removed.
void HistoryWindow::setWatches(const QList<KnownWatch>& watches)
{
    // Told at every change of a watch's status too: only a change of the watches themselves is shown.
    if (m_watches == watches)
        return;
    m_watches = watches;
    if (isVisible())
        reload();
}

// Before setWatches is first called, no watch can be known, so a background watch shows its
// recorded name without the removed mark.
QString HistoryWindow::captionOf(const QString& watchId, const QString& recordedName) const
{
    if (watchId.isEmpty())
        return mainWatchCaption();
    if (const KnownWatch* watch = knownWatch(watchId))
        return watch->name;
    // A watch removed since, under the name it last captured with.
    return m_watches ? recordedName + QStringLiteral("（已移除）") : recordedName;
}

// Format example: a name and a last capture give "name（已移除，最后截图 2024-01-31 18:05）".
QString HistoryWindow::removedCaption(const RecordedWatch& recorded) const
{
    // Watches removed under one name are told apart by their last capture.
    if (!m_watches || !recorded.lastCapture.isValid())
        return captionOf(recorded.id, recorded.name);
    return QStringLiteral("%1（已移除，最后截图 %2）")
        .arg(recorded.name, recorded.lastCapture.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// A linear search by id. The pointer it returns points into m_watches and stays valid only until
// the next setWatches that changes the list.
const HistoryWindow::KnownWatch* HistoryWindow::knownWatch(const QString& watchId) const
{
    if (!m_watches)
        return nullptr;
    const auto found = std::find_if(m_watches->cbegin(), m_watches->cend(),
                                    [&](const KnownWatch& watch) { return watch.id == watchId; });
    return found == m_watches->cend() ? nullptr : &*found;
}

// The main tab's watch follows the window's page. A removed watch, or any background watch before
// setWatches is first called, has no page, and reload then disables its conditions button.
std::optional<QString> HistoryWindow::pageOf(const QString& watchId) const
{
    if (watchId.isEmpty())
        return m_page;
    if (const KnownWatch* watch = knownWatch(watchId))
        return watch->page;
    return std::nullopt;
}

// The function captures this, so it is only used within the call that asks for it.
std::function<QString(const CaptureRow&)> HistoryWindow::captionOfRow() const
{
    return [this](const CaptureRow& row) { return captionOf(row.watchId, row.watch); };
}

// Builds (caption, id) pairs and sorts them by caption, then id. The main tab's watch is put
// first, and the result is compared with the items after "全部". When nothing changed, the items and
// the current choice are left alone.
void HistoryWindow::fillWatchChoice()
{
    // The running watches, whether they captured yet or not, and those that captured before.
    QList<std::pair<QString, QString>> watches;
    for (const KnownWatch& watch : m_watches.value_or(QList<KnownWatch>()))
        watches.append({watch.name, watch.id});
    // Recorded watches that are not running get the removed caption. A running watch that has also
    // recorded is listed once, under its name now.
    for (const RecordedWatch& recorded : m_store.recordedWatches().value_or(QList<RecordedWatch>())) {
        if (std::none_of(watches.cbegin(), watches.cend(),
                         [&](const auto& listed) { return listed.second == recorded.id; }))
            watches.append({removedCaption(recorded), recorded.id});
    }
    std::sort(watches.begin(), watches.end());
    watches.prepend({mainWatchCaption(), QString()});
    QList<std::pair<QString, QString>> shownWatches;
    for (int i = 1; i < m_watchChoice->count(); ++i)
        shownWatches.append({m_watchChoice->itemText(i), m_watchChoice->itemData(i).toString()});
    if (m_watchChoice->count() > 0 && watches == shownWatches)
        return;
    // The watch shown stays shown, renamed or not; one whose captures are gone gives way to the main tab's.
    const QVariant shown = m_watchChoice->count() ? m_watchChoice->currentData() : QVariant(QString());
    // The blocker keeps clear, addItem and setCurrentIndex from calling reload again.
    const QSignalBlocker quiet(m_watchChoice);
    m_watchChoice->clear();
    m_watchChoice->addItem(QStringLiteral("全部"), QVariant());
    for (const auto& [caption, id] : watches) {
        m_watchChoice->addItem(caption, id);
        // The box elides long captions, so the tooltip holds the whole of each.
        m_watchChoice->setItemData(m_watchChoice->count() - 1, caption, Qt::ToolTipRole);
    }
    const int index = shown.isValid() ? m_watchChoice->findData(shown) : 0;
    m_watchChoice->setCurrentIndex(index < 0 ? 1 : index);
}

QLabel* HistoryWindow::snapshot() const
{
    return m_preview->picture();
}

QLabel* HistoryWindow::snapshotCaption() const
{
    return m_preview->caption();
}

void HistoryWindow::reload()
{
    fillWatchChoice();
    const std::optional<QString> watch = shownWatch();
    const QDateTime start = rangeStart(m_range, Clock::now());
    // Today's charts with the days before beside them: the 7 days before are read in the same query.
    const bool yesterday = m_range == HistoryRange::Today && m_yesterday->isChecked();
    const bool weekAverage = m_range == HistoryRange::Today && m_weekAverage->isChecked();
    // With either overlay on, one query reads from seven days before the range start.
    const LoadedCaptures loaded =
        m_store.captures(m_page, watch, yesterday || weekAverage ? start.addDays(-7) : start);
    m_loadError = loaded.error();
    QVector<CaptureRow> read = loaded.ok() ? *loaded : QVector<CaptureRow>();
    QVector<CaptureRow> earlier;
    if (yesterday || weekAverage) {
        // This relies on the rows being in ascending msecs. Rows before the start, for example one
        // at 23:50 the day before, go to earlier; the rest stay in read.
        const auto today = std::partition_point(read.cbegin(), read.cend(), [&start](const CaptureRow& row) {
            return row.msecs < start.toMSecsSinceEpoch();
        });
        earlier = QVector<CaptureRow>(read.cbegin(), today);
        read.erase(read.cbegin(), today);
    }
    // For a single watch, the rows are used as read, with that watch's chosen keys. For all
    // watches, the earlier rows are relabelled too, so their labels match today's; their tracked
    // keys are dropped.
    if (watch) {
        m_series.setRows(read, chosenTracked(m_page, *watch));
    } else {
        auto [rows, tracked] = rowsOfEveryWatch(read, m_page, captionOfRow());
        m_series.setRows(rows, tracked);
        earlier = rowsOfEveryWatch(earlier, m_page, captionOfRow()).first;
    }
    // This is called even with both overlays off, when earlier is empty, so any lines from before
    // are replaced.
    m_series.setEarlierDays(earlier, start.date(), yesterday, weekAverage);
    // The table is given the series' rows, so chart rows and table rows refer to the same captures
    // through listRowOf and rowAt.
    m_model->setRows(m_series.rows());
    m_emptyHint->setVisible(m_series.rows().isEmpty());
    // This runs after setRows, so the offered and tracked keys are those of the rows just read.
    fillChoices();
    // Each watch's figures are chosen with that watch shown.
    m_choices->setEnabled(watch.has_value());
    // A removed watch's conditions went with it.
    m_conditionsButton->setEnabled(watch.has_value() && pageOf(*watch).has_value());
    m_conditionsButton->setToolTip(
        watch ? ConditionsTip : QStringLiteral("网页框选的是“全部”：先选一个监视，再设置它的提醒条件"));
    // The charts are redrawn last, once the series holds the rows and the earlier days.
    m_charts->redraw();
    showProblem();
    showPictureRoom();
}

void HistoryWindow::fillChoices()
{
    // The blocker keeps the fill from calling choicesChanged through itemChanged.
    const QSignalBlocker quiet(m_choices);
    m_choices->clear();
    for (const QString& key : m_series.offeredKeys()) {
        auto* item = new QListWidgetItem(keyCaption(key), m_choices);
        item->setData(Qt::UserRole, key);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(m_series.trackedKeys().contains(key) ? Qt::Checked : Qt::Unchecked);
    }
}

// The check list is disabled while "全部" is shown, so a watch is normally shown here; an empty id
// is the fallback.
void HistoryWindow::choicesChanged()
{
    QStringList chosen;
    for (int i = 0; i < m_choices->count(); ++i)
        if (m_choices->item(i)->checkState() == Qt::Checked)
            chosen.append(m_choices->item(i)->data(Qt::UserRole).toString());
    const QString watch = shownWatch().value_or(QString());
    setChosenTracked(m_page, chosen, watch);
    // The choice is read back from the stored setting rather than used as collected, so the series
    // follows whatever chosenTracked returns.
    m_series.setChosen(chosenTracked(m_page, watch));
    // Once every box is unchecked, the list is filled again from the series' tracked keys, so its
    // checks match what the charts draw.
    if (chosen.isEmpty())
        fillChoices();
    m_charts->redraw();
}

// Returns without a word for "全部" or a removed watch; reload disables the button in both cases.
void HistoryWindow::openConditions()
{
    const std::optional<QString> watch = shownWatch();
    if (!watch)
        return;
    const std::optional<QString> page = pageOf(*watch);
    if (!page)
        return;
    // Deleting the previous dialog keeps only the last one opened; deleting a null pointer does
    // nothing.
    delete m_conditions;
    m_conditions = new AlertRulesDialog(
        m_store, {*watch, captionOf(*watch, m_watchChoice->currentText()), *page, m_series.offeredKeys()}, this);
    m_conditions->show();
}

void HistoryWindow::showPictureRoom()
{
    // Before the first measure, there is no value and the label is empty. Otherwise, for example,
    // 1610612736 bytes shows as 1.50 GB.
    const std::optional<qint64> used = m_store.pictureRoom().unsharedBytes();
    m_pictureRoomUse->setText(
        used ? QStringLiteral("（已用 %1 GB）").arg(double(*used) / BytesPerGB, 0, 'f', 2) : QString());
}

void HistoryWindow::setAlertProblem(const QString& problem)
{
    m_alertProblem = problem;
    showProblem();
}

void HistoryWindow::setWatchProblem(const QString& problem)
{
    m_watchProblem = problem;
    showProblem();
}

void HistoryWindow::showProblem()
{
    // The store's own problem hides the load error. The picture, alert and watch problems are then
    // each added on a line of their own. For example, no store problem, load error "A" and alert
    // problem "B" give "A\nB".
    QString problem = m_store.problem().isEmpty() ? m_loadError : m_store.problem();
    for (const QString& more : {m_store.pictureProblem(), m_alertProblem, m_watchProblem})
        if (!more.isEmpty())
            problem += (problem.isEmpty() ? QString() : QStringLiteral("\n")) + more;
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

void HistoryWindow::exportCsv()
{
    // An empty path, as from a cancelled dialog, exports nothing.
    const QString path = chooseExportFile();
    if (path.isEmpty())
        return;
    // What the range shows, with the snapshot files that the window did not need to read.
    const std::optional<QString> watch = shownWatch();
    // The extra argument true asks for the snapshot files as well. The earlier-day overlays play
    // no part in the export.
    const LoadedCaptures range = m_store.captures(m_page, watch, rangeStart(m_range, Clock::now()), true);
    const QVector<CaptureRow> rows =
        watch ? range.value() : rowsOfEveryWatch(range.value(), m_page, captionOfRow()).first;
    // A failed write is thrown as an Error that carries the writer's message.
    if (const Expected<> written = writeFileAtomically(path, capturesCsv(rows), FileAccess::Usual); !written)
        throw Error(QStringLiteral("没有导出。%1").arg(written.error()));
}

} // namespace korvane

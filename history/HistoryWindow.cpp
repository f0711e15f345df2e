#include "history/HistoryWindow.h"

#include "core/FigureFormat.h"
#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "core/Settings.h"
#include "history/CaptureListModel.h"
#include "history/ChartScales.h"
#include "history/DrawnSamples.h"
#include "history/HistoryStore.h"
#include "core/TrackedFigures.h"
#include "widgets/WindowFont.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCursor>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace korvane {

namespace {

// Columns a line is drawn in: about the widest the chart's plot gets on a desktop screen.
constexpr int kDrawColumns = 1200;
// Past this many marks, a column of this many holds at most one changed capture's mark: each mark is an
// item of its own in the chart's scene, and closer marks would only cover each other.
constexpr int kMarkColumns = 300;
const QSize kSnapshotSize(360, 270);
// The room of the pictures is set in GB of 1024^3 bytes.
constexpr double BytesPerGB = 1024.0 * 1024.0 * 1024.0;
// How near, in pixels, a click or the pointer must come to a point to mean it.
constexpr int kPickRadius = 8;

QString shownTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

HistoryWindow::HistoryWindow(HistoryStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(store)
{
    setWindowTitle(QStringLiteral("收入历史"));
    setFont(windowFont());
    resize(1120, 760);

    auto* ranges = new QButtonGroup(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("范围："), this));
    const std::array<QString, 4> rangeCaptions = {QStringLiteral("今天"), QStringLiteral("7天"),
                                                  QStringLiteral("30天"), QStringLiteral("全部")};
    for (std::size_t i = 0; i < m_rangeButtons.size(); ++i) {
        auto* button = new QPushButton(rangeCaptions[i], this);
        button->setCheckable(true);
        ranges->addButton(button);
        top->addWidget(button);
        m_rangeButtons[i] = button;
        const auto range = HistoryRange(i);
        connect(button, &QPushButton::clicked, this, guarded([this, range] { setRange(range); }));
    }
    rangeButton(m_range)->setChecked(true);
    top->addStretch();
    m_alertOnlyOnChange = new QCheckBox(QStringLiteral("仅在数字变化时提醒"), this);
    m_alertOnlyOnChange->setChecked(Settings::instance().value(Option::AlertOnlyOnChange));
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
    m_pictureRoom->setRange(0.1, 10000);
    m_pictureRoom->setDecimals(1);
    m_pictureRoom->setSingleStep(0.5);
    m_pictureRoom->setSuffix(QStringLiteral(" GB"));
    m_pictureRoom->setToolTip(
        QStringLiteral("收入历史为每次截图另存一份图片。tupian 里的截图被同一分钟的下一次截图替换后，"
                       "这份图片就单独占用磁盘空间；超出上限时，最早的这类图片会被删除（记录保留，"
                       "标为“截图已清理”）。tupian 文件夹里的文件不受影响。"));
    m_pictureRoom->setValue(double(Settings::instance().value(Option::PictureRoomBytes)) / BytesPerGB);
    // Set when the user is done with the field, not at every digit typed: a smaller limit removes pictures.
    m_pictureRoom->setKeyboardTracking(false);
    connect(m_pictureRoom, &QDoubleSpinBox::valueChanged, this, [this](double gigabytes) {
        runHandler([this, gigabytes] {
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
    m_problem->setStyleSheet(QStringLiteral("color: #c03020;"));
    m_problem->hide();

    m_choices = new QListWidget(this);
    m_choices->setFixedWidth(190);
    m_choices->setToolTip(QStringLiteral("勾选要跟踪的数字：图上画出它们，“仅在数字变化时提醒”只比较它们。"));
    connect(m_choices, &QListWidget::itemChanged, this, guarded([this] { choicesChanged(); }));
    auto* choices = new QVBoxLayout;
    choices->addWidget(new QLabel(QStringLiteral("跟踪的数字："), this));
    choices->addWidget(m_choices, 1);

    m_chartNote = new QLabel(this);
    m_chartNote->setWordWrap(true);
    m_chartNote->hide();
    m_chartStack = new QWidget;
    auto* stack = new QVBoxLayout(m_chartStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_chartStack);
    scroll->setMinimumSize(420, 300);
    auto* charts = new QVBoxLayout;
    charts->addWidget(m_chartNote);
    charts->addWidget(scroll, 1);

    m_snapshot = new QLabel(this);
    m_snapshot->setFixedSize(kSnapshotSize);
    m_snapshot->setAlignment(Qt::AlignCenter);
    m_snapshot->setFrameShape(QFrame::StyledPanel);
    m_snapshotCaption = new QLabel(QStringLiteral("点击图上的点，查看那次的截图。"), this);
    m_snapshotCaption->setWordWrap(true);
    m_snapshotCaption->setFixedWidth(kSnapshotSize.width());
    m_snapshotCaption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* side = new QVBoxLayout;
    side->addWidget(m_snapshot);
    side->addWidget(m_snapshotCaption);
    side->addStretch();

    auto* middle = new QHBoxLayout;
    middle->addLayout(choices);
    middle->addLayout(charts, 1);
    middle->addLayout(side);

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
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                runHandler([this, current] {
                    if (current.isValid())
                        showCapture(m_model->rowAt(current.row()));
                });
            });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_problem);
    layout->addLayout(middle, 3);
    layout->addWidget(m_list, 2);

    connect(&m_store, &HistoryStore::problemChanged, this, guarded([this] { showProblem(); }));
    const auto reloadShown = [this] {
        if (isVisible())
            reload();
    };
    connect(&m_store, &HistoryStore::captureRecorded, this, guarded(reloadShown));
    connect(&m_store, &HistoryStore::picturesCleared, this, guarded(reloadShown));
    connect(&m_store.pictureRoom(), &PictureRoom::measured, this, guarded([this] { showPictureRoom(); }));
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
    chooseExportFile = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("导出收入历史"),
                                            QStringLiteral("收入历史.csv"),
                                            QStringLiteral("CSV 文件 (*.csv)"));
    };
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::showPage(const QString& page)
{
    m_page = page;
    reload();
    showNormal();
    raise();
    activateWindow();
}

void HistoryWindow::setRange(HistoryRange range)
{
    m_range = range;
    rangeButton(range)->setChecked(true);
    reload();
}

const CaptureRow& HistoryWindow::captureOfPoint(int chart, int point) const
{
    return m_rows[m_charts[chart].lineRows[point]];
}

void HistoryWindow::reload()
{
    LoadedCaptures loaded =
        m_store.captures(m_page, rangeStart(m_range, QDateTime::currentDateTime()));
    m_rows = std::move(loaded.rows);
    m_loadError = loaded.error;
    m_model->setRows(m_rows);
    findFigures();
    fillChoices();
    drawCharts();
    showProblem();
    showPictureRoom();
}

void HistoryWindow::findFigures()
{
    m_seenKeys.clear();
    m_keyGroups.clear();
    m_groupOfRow.clear();
    m_groupOfRow.reserve(m_rows.size());
    QSet<QString> seen;
    // Rows in a run carry the same labels and units: their keys are made once.
    const auto sameNames = [](const QList<Figure>& a, const QList<Figure>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].label != b[i].label || a[i].unit != b[i].unit)
                return false;
        return true;
    };
    const CaptureRow* previous = nullptr;
    for (const CaptureRow& row : std::as_const(m_rows)) {
        if (!previous || !sameNames(previous->figures, row.figures)) {
            m_keyGroups.append(figureKeys(row.figures));
            for (const QString& key : std::as_const(m_keyGroups.last()))
                if (!seen.contains(key)) {
                    seen.insert(key);
                    m_seenKeys.append(key);
                }
        }
        m_groupOfRow.append(int(m_keyGroups.size()) - 1);
        previous = &row;
    }

    // What the store compares: judged by the latest capture that showed figures, and the money figures
    // the page showed last in the range.
    QList<Figure> latest;
    QStringList money;
    for (auto row = m_rows.crbegin(); row != m_rows.crend() && money.isEmpty(); ++row) {
        if (latest.isEmpty())
            latest = row->figures;
        money = moneyKeys(row->figures);
    }
    m_tracked = trackedKeys(chosenTracked(m_page), latest, money);
    m_charted = m_tracked.mid(0, MaxChartedFigures);
}

void HistoryWindow::fillChoices()
{
    const QSignalBlocker quiet(m_choices);
    m_choices->clear();
    // The figures seen, then those chosen earlier that this range does not show.
    QStringList keys = m_seenKeys;
    for (const QString& key : std::as_const(m_tracked))
        if (!keys.contains(key))
            keys.append(key);
    for (const QString& key : std::as_const(keys)) {
        auto* item = new QListWidgetItem(keyCaption(key), m_choices);
        item->setData(Qt::UserRole, key);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(m_tracked.contains(key) ? Qt::Checked : Qt::Unchecked);
    }
}

void HistoryWindow::choicesChanged()
{
    QStringList chosen;
    for (int i = 0; i < m_choices->count(); ++i)
        if (m_choices->item(i)->checkState() == Qt::Checked)
            chosen.append(m_choices->item(i)->data(Qt::UserRole).toString());
    setChosenTracked(m_page, chosen);
    findFigures();
    if (chosen.isEmpty())
        fillChoices();
    drawCharts();
}

HistoryWindow::FigureChart HistoryWindow::makeChart()
{
    FigureChart made;
    made.chart = new QChart;
    made.chart->legend()->hide();
    made.chart->setMargins(QMargins(4, 2, 8, 2));
    // The value axis writes its figures as the rest of the program does: ¥1,495.25.
    made.chart->setLocalizeNumbers(true);
    made.chart->setLocale(figureLocale());
    made.times = new QDateTimeAxis(made.chart);
    made.values = new QValueAxis(made.chart);
    made.chart->addAxis(made.times, Qt::AlignBottom);
    made.chart->addAxis(made.values, Qt::AlignLeft);
    made.line = new QLineSeries(made.chart);
    made.marks = new QScatterSeries(made.chart);
    made.marks->setMarkerSize(8);
    for (QXYSeries* series : {static_cast<QXYSeries*>(made.line), static_cast<QXYSeries*>(made.marks)}) {
        made.chart->addSeries(series);
        series->attachAxis(made.times);
        series->attachAxis(made.values);
    }
    // The marks stand out in the line's colour, ringed in a darker one.
    made.marks->setColor(made.line->color());
    made.marks->setBorderColor(made.line->color().darker(170));
    made.view = new QChartView(made.chart, m_chartStack);
    made.view->setRenderHint(QPainter::Antialiasing);
    made.view->setMinimumHeight(170);
    made.view->viewport()->setMouseTracking(true);
    made.view->viewport()->installEventFilter(this);
    m_chartStack->layout()->addWidget(made.view);
    return made;
}

void HistoryWindow::drawCharts()
{
    while (m_charts.size() < m_charted.size())
        m_charts.append(makeChart());
    m_shownCharts = int(m_charted.size());
    for (int i = 0; i < m_charts.size(); ++i) {
        m_charts[i].view->setVisible(i < m_shownCharts);
        if (i < m_shownCharts)
            drawChart(m_charts[i], i);
    }
    QString note;
    if (m_rows.isEmpty())
        note = QStringLiteral("这段时间没有截图。");
    else if (m_charted.isEmpty())
        note = QStringLiteral("这段时间的截图上没有读到数字。");
    else if (m_tracked.size() > m_charted.size())
        note = QStringLiteral("跟踪了 %1 个数字，图上画出前 %2 个。")
                   .arg(m_tracked.size())
                   .arg(m_charted.size());
    m_chartNote->setText(note);
    m_chartNote->setVisible(!note.isEmpty());
}

void HistoryWindow::drawChart(FigureChart& chart, int keyIndex)
{
    const QString& key = m_charted[keyIndex];
    // Where the figure stands in each group of rows; -1 where it is not shown.
    QVector<int> placeInGroup(m_keyGroups.size());
    for (int g = 0; g < m_keyGroups.size(); ++g)
        placeInGroup[g] = int(m_keyGroups[g].indexOf(key));

    QVector<QPointF> samples;
    QVector<bool> changed;
    QVector<int> rowOfSample;
    for (int i = 0; i < m_rows.size(); ++i) {
        const int place = placeInGroup[m_groupOfRow[i]];
        if (place < 0)
            continue;
        samples.append(QPointF(double(m_rows[i].msecs), m_rows[i].figures[place].value));
        changed.append(m_rows[i].changed);
        rowOfSample.append(i);
    }
    QList<QPointF> linePoints;
    QList<QPointF> markPoints;
    chart.lineRows.clear();
    const QVector<int> drawn = samplesToDraw(samples, changed, kDrawColumns);
    const bool thinMarks =
        std::count_if(drawn.cbegin(), drawn.cend(), [&](int i) { return changed[i]; }) > kMarkColumns;
    const double markSpacing = thinMarks ? (samples.last().x() - samples.first().x()) / kMarkColumns : 0;
    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    for (int kept : drawn) {
        linePoints.append(samples[kept]);
        chart.lineRows.append(rowOfSample[kept]);
        if (changed[kept] &&
            (markPoints.isEmpty() || samples[kept].x() - markPoints.last().x() >= markSpacing))
            markPoints.append(samples[kept]);
        lowest = std::min(lowest, samples[kept].y());
        highest = std::max(highest, samples[kept].y());
    }
    chart.line->replace(linePoints);
    chart.marks->replace(markPoints);
    chart.chart->setTitle(keyCaption(key));

    // The time axis spans the figure's captures, its ticks on whole minutes or days.
    const qint64 first =
        samples.isEmpty() ? QDateTime::currentMSecsSinceEpoch() : qint64(samples.first().x());
    const qint64 last = samples.isEmpty() ? first : qint64(samples.last().x());
    const TimeAxisScale times = timeAxisScale(first, last);
    chart.times->setFormat(times.format);
    chart.times->setTickCount(times.ticks);
    chart.times->setRange(QDateTime::fromMSecsSinceEpoch(times.from),
                          QDateTime::fromMSecsSinceEpoch(times.to));

    if (lowest > highest)
        lowest = highest = 0;
    const ValueAxisScale values = valueAxisScale(lowest, highest);
    // The unit is part of the key: every sample's figure has the same.
    QString unit;
    if (!rowOfSample.isEmpty()) {
        const int row = rowOfSample.first();
        unit = m_rows[row].figures[placeInGroup[m_groupOfRow[row]]].unit;
    }
    chart.values->setLabelFormat(figureAxisFormat(unit, values.decimals));
    chart.values->setRange(values.from, values.to);
    chart.values->setTickCount(values.ticks);
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    for (int chart = 0; chart < m_shownCharts; ++chart) {
        if (watched != m_charts[chart].view->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton)
                m_pressedAt = press->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            const QPoint place = release->position().toPoint();
            // A click, not the end of a drag.
            if (release->button() == Qt::LeftButton && (place - m_pressedAt).manhattanLength() <= kPickRadius)
                runHandler([this, chart, place] { pointClicked(chart, place); });
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint place = static_cast<QMouseEvent*>(event)->position().toPoint();
            runHandler([this, chart, place] { pointHovered(chart, place); });
        }
        break;
    }
    return QWidget::eventFilter(watched, event);
}

HistoryWindow::PointOnScreen HistoryWindow::pointNear(int index, const QPoint& place) const
{
    PointOnScreen nearest;
    const FigureChart& chart = m_charts[index];
    const QRectF plot = chart.chart->plotArea();
    const double timeSpan =
        double(chart.times->max().toMSecsSinceEpoch() - chart.times->min().toMSecsSinceEpoch());
    const double valueSpan = chart.values->max() - chart.values->min();
    if (plot.isEmpty() || timeSpan <= 0 || valueSpan <= 0)
        return nearest;
    // Screen distances from value distances: pixels per millisecond across, per unit up.
    const double across = plot.width() / timeSpan;
    const double up = plot.height() / valueSpan;
    const QPointF target = chart.chart->mapToValue(chart.chart->mapFromScene(chart.view->mapToScene(place)));

    double nearestDistance = double(kPickRadius) * kPickRadius;
    const QList<QPointF> points = chart.line->points();
    // Points lie in time order: only those within reach across are measured.
    auto it = std::lower_bound(points.cbegin(), points.cend(), target.x() - kPickRadius / across,
                               [](const QPointF& point, double x) { return point.x() < x; });
    for (; it != points.cend() && it->x() <= target.x() + kPickRadius / across; ++it) {
        const double dx = (it->x() - target.x()) * across;
        const double dy = (it->y() - target.y()) * up;
        const double distance = dx * dx + dy * dy;
        if (distance <= nearestDistance) {
            nearestDistance = distance;
            nearest = {index, chart.lineRows[int(it - points.cbegin())]};
        }
    }
    return nearest;
}

void HistoryWindow::pointClicked(int chart, const QPoint& place)
{
    const PointOnScreen point = pointNear(chart, place);
    if (point.row < 0)
        return;
    showCapture(m_rows[point.row]);
    m_list->selectRow(m_model->listRowOf(point.row));
}

void HistoryWindow::pointHovered(int chart, const QPoint& place)
{
    const PointOnScreen point = pointNear(chart, place);
    if (point.row < 0) {
        QToolTip::hideText();
        return;
    }
    const CaptureRow& capture = m_rows[point.row];
    const int figure = int(m_keyGroups[m_groupOfRow[point.row]].indexOf(m_charted[chart]));
    QString text = QStringLiteral("%1：%2\n%3")
                       .arg(keyCaption(m_charted[chart]), formatFigure(capture.figures[figure]),
                            shownTime(capture.msecs));
    if (capture.changed)
        text += QStringLiteral("\n（数字有变化）");
    QToolTip::showText(m_charts[chart].view->viewport()->mapToGlobal(place), text, m_charts[chart].view);
}

void HistoryWindow::showCapture(const CaptureRow& row)
{
    const QString when = shownTime(row.msecs);
    const std::optional<CapturePicture> stored = m_store.capturePicture(row.id);
    const CapturePicture picture = stored.value_or(CapturePicture());
    const QString file = picture.shownFile();
    // A capture without a picture of its own shows none: never the snapshot file, which by now may hold
    // another capture of the same minute.
    if (picture.state && *picture.state != PictureState::Kept) {
        m_snapshot->clear();
        QString why = pictureMark(picture.state);
        if (*picture.state == PictureState::Cleared)
            why += QStringLiteral("：历史截图超出了占用空间的上限，最早的已删除。");
        else
            why += picture.reason.isEmpty() ? QStringLiteral("。")
                                            : QStringLiteral("：%1。").arg(picture.reason);
        m_snapshotCaption->setText(QStringLiteral("%1\n%2").arg(when, why));
        return;
    }
    if (!QFileInfo::exists(file)) {
        m_snapshot->clear();
        m_snapshotCaption->setText(QStringLiteral("%1\n这次截图的文件已经不在了：%2").arg(when, file));
        return;
    }
    QImage image;
    try {
        image = loadPictureFile(file);
    } catch (const Error& error) {
        m_snapshot->clear();
        m_snapshotCaption->setText(
            QStringLiteral("%1\n这次截图的文件打不开：%2\n%3").arg(when, file, error.text()));
        return;
    }
    m_snapshot->setPixmap(
        QPixmap::fromImage(image.scaled(kSnapshotSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const QString read = row.read ? figuresLine(row.figures) : QStringLiteral("（未能读取）");
    m_snapshotCaption->setText(
        QStringLiteral("%1%2\n数字：%3\n%4")
            .arg(when + (row.notReloaded ? QStringLiteral("（网页没有重新载入）")
                         : row.unproven      ? QStringLiteral("（未证实为最新画面）")
                                             : QString()),
                 row.changed ? QStringLiteral("（有变化）") : QString(), read, file));
}

void HistoryWindow::showPictureRoom()
{
    const std::optional<qint64> used = m_store.pictureRoom().unsharedBytes();
    m_pictureRoomUse->setText(
        used ? QStringLiteral("（已用 %1 GB）").arg(double(*used) / BytesPerGB, 0, 'f', 2) : QString());
}

void HistoryWindow::setAlertProblem(const QString& problem)
{
    m_alertProblem = problem;
    showProblem();
}

void HistoryWindow::showProblem()
{
    QString problem = m_store.problem().isEmpty() ? m_loadError : m_store.problem();
    for (const QString& more : {m_store.pictureProblem(), m_alertProblem})
        if (!more.isEmpty())
            problem += (problem.isEmpty() ? QString() : QStringLiteral("\n")) + more;
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

void HistoryWindow::exportCsv()
{
    const QString path = chooseExportFile();
    if (path.isEmpty())
        return;
    // What the range shows, with the snapshot files that the window did not need to read.
    const LoadedCaptures range =
        m_store.captures(m_page, rangeStart(m_range, QDateTime::currentDateTime()), true);
    if (!range.error.isEmpty())
        throw Error(range.error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(capturesCsv(range.rows)) < 0 || !file.commit())
        throw Error(QStringLiteral("无法导出到 %1：%2").arg(path, file.errorString()));
}

} // namespace korvane

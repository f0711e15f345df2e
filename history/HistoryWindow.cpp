#include "history/HistoryWindow.h"

#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "core/Settings.h"
#include "history/CaptureListModel.h"
#include "history/DrawnSamples.h"
#include "history/HistoryStore.h"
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
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSaveFile>
#include <QScatterSeries>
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
    resize(960, 680);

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

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_timeAxis = new QDateTimeAxis(m_chart);
    m_timeAxis->setTickCount(7);
    m_valueAxis = new QValueAxis(m_chart);
    m_valueAxis->setLabelFormat(QStringLiteral("%.10g"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumSize(480, 300);
    m_chartView->viewport()->setMouseTracking(true);
    m_chartView->viewport()->installEventFilter(this);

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
    middle->addWidget(m_chartView, 1);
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

const CaptureRow& HistoryWindow::captureOfPoint(int position, int point) const
{
    return m_rows[m_lines[position].lineRows[point]];
}

void HistoryWindow::reload()
{
    LoadedCaptures loaded =
        loadCaptures(m_store.database(), m_page, rangeStart(m_range, QDateTime::currentDateTime()));
    m_rows = std::move(loaded.rows);
    m_loadError = loaded.error;
    m_model->setRows(m_rows);
    drawChart();
    showProblem();
    showPictureRoom();
}

void HistoryWindow::addLine()
{
    const int position = lineCount();
    Line added;
    added.line = new QLineSeries(m_chart);
    added.line->setName(QStringLiteral("数字%1").arg(position + 1));
    added.marks = new QScatterSeries(m_chart);
    added.marks->setMarkerSize(9);
    for (QXYSeries* series : {static_cast<QXYSeries*>(added.line), static_cast<QXYSeries*>(added.marks)}) {
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_valueAxis);
    }
    // The marks stand out in the line's colour, ringed in a darker one; the legend names only the line.
    added.marks->setColor(added.line->color());
    added.marks->setBorderColor(added.line->color().darker(170));
    for (QLegendMarker* marker : m_chart->legend()->markers(added.marks))
        marker->setVisible(false);
    m_lines.append(added);
}

void HistoryWindow::removeLastLine()
{
    const Line removed = m_lines.takeLast();
    m_chart->removeSeries(removed.line);
    m_chart->removeSeries(removed.marks);
    delete removed.line;
    delete removed.marks;
}

void HistoryWindow::drawChart()
{
    qsizetype positions = 0;
    for (const CaptureRow& row : m_rows)
        positions = std::max(positions, row.figures.size());
    while (lineCount() > positions)
        removeLastLine();
    while (lineCount() < positions)
        addLine();

    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    for (int position = 0; position < positions; ++position) {
        QVector<QPointF> samples;
        QVector<bool> changed;
        QVector<int> rowOfSample;
        for (int i = 0; i < m_rows.size(); ++i) {
            const CaptureRow& row = m_rows[i];
            if (position >= row.figures.size())
                continue;
            samples.append(QPointF(double(row.msecs), row.figures[position]));
            changed.append(row.changed);
            rowOfSample.append(i);
        }
        Line& line = m_lines[position];
        QList<QPointF> linePoints;
        QList<QPointF> markPoints;
        line.lineRows.clear();
        const QVector<int> drawn = samplesToDraw(samples, changed, kDrawColumns);
        const bool thinMarks =
            std::count_if(drawn.cbegin(), drawn.cend(), [&](int i) { return changed[i]; }) > kMarkColumns;
        const double markSpacing = thinMarks ? (samples.last().x() - samples.first().x()) / kMarkColumns : 0;
        for (int kept : drawn) {
            linePoints.append(samples[kept]);
            line.lineRows.append(rowOfSample[kept]);
            if (changed[kept] &&
                (markPoints.isEmpty() || samples[kept].x() - markPoints.last().x() >= markSpacing))
                markPoints.append(samples[kept]);
            lowest = std::min(lowest, samples[kept].y());
            highest = std::max(highest, samples[kept].y());
        }
        line.line->replace(linePoints);
        line.marks->replace(markPoints);
    }

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = rangeStart(m_range, now);
    QDateTime left = start.isValid() ? start : now.addDays(-1);
    QDateTime right = now;
    if (!m_rows.isEmpty()) {
        if (!start.isValid())
            left = QDateTime::fromMSecsSinceEpoch(m_rows.first().msecs);
        right = std::max(right, QDateTime::fromMSecsSinceEpoch(m_rows.last().msecs));
    }
    m_timeAxis->setFormat(m_range == HistoryRange::Today ? QStringLiteral("HH:mm")
                                                         : QStringLiteral("MM-dd HH:mm"));
    m_timeAxis->setRange(left, right);
    if (lowest > highest) {
        lowest = 0;
        highest = 1;
    }
    const double margin = std::max((highest - lowest) * 0.05, std::abs(highest) * 0.01 + 0.5);
    m_valueAxis->setRange(lowest - margin, highest + margin);
    m_chart->setTitle(m_rows.isEmpty() ? QStringLiteral("这段时间没有截图") : QString());
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_chartView->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton)
                m_pressedAt = press->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            const QPoint place = release->position().toPoint();
            // A click, not the end of a drag.
            if (release->button() == Qt::LeftButton && (place - m_pressedAt).manhattanLength() <= kPickRadius)
                runHandler([this, place] { pointClicked(place); });
        } else if (event->type() == QEvent::MouseMove) {
            const QPoint place = static_cast<QMouseEvent*>(event)->position().toPoint();
            runHandler([this, place] { pointHovered(place); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

HistoryWindow::PointOnScreen HistoryWindow::pointNear(const QPoint& place) const
{
    PointOnScreen nearest;
    const QRectF plot = m_chart->plotArea();
    const double timeSpan =
        double(m_timeAxis->max().toMSecsSinceEpoch() - m_timeAxis->min().toMSecsSinceEpoch());
    const double valueSpan = m_valueAxis->max() - m_valueAxis->min();
    if (plot.isEmpty() || timeSpan <= 0 || valueSpan <= 0)
        return nearest;
    // Screen distances from value distances: pixels per millisecond across, per unit up.
    const double across = plot.width() / timeSpan;
    const double up = plot.height() / valueSpan;
    const QPointF target = m_chart->mapToValue(m_chart->mapFromScene(m_chartView->mapToScene(place)));

    double nearestDistance = double(kPickRadius) * kPickRadius;
    for (int position = 0; position < lineCount(); ++position) {
        const QList<QPointF> points = m_lines[position].line->points();
        // Points lie in time order: only those within reach across are measured.
        auto it = std::lower_bound(points.cbegin(), points.cend(), target.x() - kPickRadius / across,
                                   [](const QPointF& point, double x) { return point.x() < x; });
        for (; it != points.cend() && it->x() <= target.x() + kPickRadius / across; ++it) {
            const double dx = (it->x() - target.x()) * across;
            const double dy = (it->y() - target.y()) * up;
            const double distance = dx * dx + dy * dy;
            if (distance <= nearestDistance) {
                nearestDistance = distance;
                nearest = {position, m_lines[position].lineRows[int(it - points.cbegin())]};
            }
        }
    }
    return nearest;
}

void HistoryWindow::pointClicked(const QPoint& place)
{
    const PointOnScreen point = pointNear(place);
    if (point.row < 0)
        return;
    showCapture(m_rows[point.row]);
    m_list->selectRow(m_model->listRowOf(point.row));
}

void HistoryWindow::pointHovered(const QPoint& place)
{
    const PointOnScreen point = pointNear(place);
    if (point.row < 0) {
        QToolTip::hideText();
        return;
    }
    const CaptureRow& capture = m_rows[point.row];
    QString text = QStringLiteral("数字%1：%2\n%3")
                       .arg(point.position + 1)
                       .arg(figureText(capture.figures[point.position]), shownTime(capture.msecs));
    if (capture.changed)
        text += QStringLiteral("\n（数字有变化）");
    QToolTip::showText(m_chartView->viewport()->mapToGlobal(place), text, m_chartView);
}

void HistoryWindow::showCapture(const CaptureRow& row)
{
    const QString when = shownTime(row.msecs);
    const std::optional<CapturePicture> stored = capturePicture(m_store.database(), row.id);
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
    QStringList figures;
    for (double figure : row.figures)
        figures << figureText(figure);
    const QString read = row.read ? figures.join(QStringLiteral("  ")) : QStringLiteral("（未能读取）");
    m_snapshotCaption->setText(
        QStringLiteral("%1%2\n数字：%3\n%4")
            .arg(when + (row.unproven ? QStringLiteral("（未证实为最新画面）") : QString()),
                 row.changed ? QStringLiteral("（有变化）") : QString(), read, file));
}

void HistoryWindow::showPictureRoom()
{
    const std::optional<qint64> used = m_store.pictureRoom().unsharedBytes();
    m_pictureRoomUse->setText(
        used ? QStringLiteral("（已用 %1 GB）").arg(double(*used) / BytesPerGB, 0, 'f', 2) : QString());
}

void HistoryWindow::showProblem()
{
    QString problem = m_store.problem().isEmpty() ? m_loadError : m_store.problem();
    if (!m_store.pictureProblem().isEmpty())
        problem += (problem.isEmpty() ? QString() : QStringLiteral("\n")) + m_store.pictureProblem();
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
        loadCaptures(m_store.database(), m_page, rangeStart(m_range, QDateTime::currentDateTime()), true);
    if (!range.error.isEmpty())
        throw Error(range.error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(capturesCsv(range.rows)) < 0 || !file.commit())
        throw Error(QStringLiteral("无法导出到 %1：%2").arg(path, file.errorString()));
}

} // namespace korvane

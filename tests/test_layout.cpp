// The main window's widgets: names, classes, parents, positions, captions, stacking and tab order, checked
// against the live window the program builds.

#include "app/TForm1.h"
#include "tests/support/TestMain.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

struct Row
{
    const char* name;
    const char* className;
    const char* parent;      // for a tab page: the tab widget that holds it
    int x, y, width, height; // unused for a tab page
    const char* text;        // caption, line edit text, group box title, or a tab page's tab text
    int order; // place in the parent's tab order, -1 when not a tab stop; for a tab page its tab index
    bool hidden;
};

// Children follow their parent and are listed in creation order: later siblings lie above earlier ones.
const Row kRows[] = {
    {"sPageControl1", "QTabWidget", "TForm1", -1, 0, 546, 590, "", 0, false},
    {"sTabSheet1", "QWidget", "sPageControl1", 0, 0, 0, 0, "      欢迎使用      ", 0, false},
    {"WebBrowser3", "korvane::BrowserView", "sTabSheet1", 1, 1, 537, 541, "", 0, false},
    {"sTabSheet2", "QWidget", "sPageControl1", 0, 0, 0, 0, "      收入监视      ", 1, false},
    {"GroupBox1", "QGroupBox", "sTabSheet2", 0, -4, 539, 439, "", 0, false},
    {"Image1", "QLabel", "GroupBox1", 56, 328, 390, 106, "", -1, false},
    {"Panel1", "QFrame", "GroupBox1", 3, 12, 502, 157, "", 0, false},
    // Fitted into the frame during start-up; its design bounds are 0, 3, 497 × 150.
    {"WebBrowser1", "korvane::BrowserView", "Panel1", 2, 2, 498, 153, "", 0, false},
    {"Button6", "QPushButton", "GroupBox1", 371, 272, 75, 25, "Button6", 1, true},
    {"GroupBox2", "QGroupBox", "sTabSheet2", 0, 435, 538, 105, "", 1, false},
    {"Label1", "QLabel", "GroupBox2", 28, 15, 60, 13, "网站地址：", -1, false},
    {"Label2", "QLabel", "GroupBox2", 212, 44, 60, 13, "监视时间：", -1, false},
    {"Label3", "QLabel", "GroupBox2", 354, 44, 84, 13, "打开网页时间：", -1, false},
    {"Label4", "QLabel", "GroupBox2", 332, 44, 12, 13, "秒", -1, false},
    {"Label5", "QLabel", "GroupBox2", 492, 46, 12, 13, "秒", -1, false},
    {"Edit3", "QLineEdit", "GroupBox2", 94, 11, 353, 21, "http://", 0, false},
    {"Button1", "QPushButton", "GroupBox2", 453, 13, 51, 19, "打开", 1, false},
    {"Button4", "QPushButton", "GroupBox2", 28, 37, 63, 22, "保存坐标", 2, false},
    {"Edit1", "QLineEdit", "GroupBox2", 155, 41, 45, 21, "竖坐标", 3, false},
    {"Edit2", "QLineEdit", "GroupBox2", 102, 40, 48, 21, "横坐标", 4, false},
    {"Button2", "QPushButton", "GroupBox2", 279, 69, 75, 25, "开始", 5, false},
    {"Button3", "QPushButton", "GroupBox2", 416, 68, 75, 25, "结束", 6, false},
    {"edt1", "QLineEdit", "GroupBox2", 274, 40, 54, 21, "30", 7, false},
    {"edt2", "QLineEdit", "GroupBox2", 435, 41, 52, 21, "20", 8, false},
    {"Button5", "QPushButton", "GroupBox2", 28, 69, 75, 25, "重置坐标", 9, false},
    {"sTabSheet3", "QWidget", "sPageControl1", 0, 0, 0, 0, "      网站信息      ", 2, false},
    {"WebBrowser2", "korvane::BrowserView", "sTabSheet3", 1, 1, 539, 536, "", 0, false},
};

const Row* rowNamed(const QString& name)
{
    for (const Row& row : kRows)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// The table's widgets under `parent`, in the order they appear in `widgets`.
QStringList tableNamesIn(const QList<QWidget*>& widgets, const char* parent, bool tabStopsOnly)
{
    QStringList names;
    for (const QWidget* widget : widgets) {
        const Row* row = rowNamed(widget->objectName());
        if (row && qstrcmp(row->parent, parent) == 0 && (!tabStopsOnly || row->order >= 0))
            names << widget->objectName();
    }
    return names;
}

QString captionOf(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QGroupBox*>(widget))
        return box->title();
    return widget->property("text").toString(); // labels, buttons, line edits; empty for the rest
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<korvane::TForm1> m_form;

private slots:
    void initTestCase()
    {
        m_form = std::make_unique<korvane::TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanupTestCase() { m_form.reset(); }

    void window()
    {
        QCOMPARE(m_form->objectName(), QStringLiteral("TForm1"));
        QCOMPARE(m_form->size(), QSize(544, 586));
        QCOMPARE(m_form->minimumSize(), QSize(544, 586));
        QCOMPARE(m_form->maximumSize(), QSize(544, 586));
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Korvane v1.0 beta"));

        const auto* pages = m_form->findChild<QTabWidget*>(QStringLiteral("sPageControl1"));
        QVERIFY(pages);
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("sTabSheet1"));
        QCOMPARE(pages->tabBar()->tabRect(0).height(), 40);

        // The captured picture is shown unscaled from its top-left corner and clipped.
        const auto* image = m_form->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image);
        QCOMPARE(image->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QVERIFY(!image->hasScaledContents());

        const auto* panel = m_form->findChild<QFrame*>(QStringLiteral("Panel1"));
        QVERIFY(panel);
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        QCOMPARE(panel->frameShadow(), QFrame::Raised);
        QCOMPARE(panel->lineWidth(), 1);
        QVERIFY(panel->hasMouseTracking());
    }

    void widget_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kRows)); ++i)
            QTest::newRow(kRows[i].name) << i;
    }
    void widget()
    {
        QFETCH(int, index);
        const Row& row = kRows[index];

        QWidget* widget = m_form->findChild<QWidget*>(QLatin1String(row.name));
        QVERIFY(widget);
        QVERIFY2(widget->inherits(row.className), widget->metaObject()->className());

        QWidget* parent = m_form->objectName() == QLatin1String(row.parent)
                              ? m_form.get()
                              : m_form->findChild<QWidget*>(QLatin1String(row.parent));
        QVERIFY(parent);

        if (const auto* pages = qobject_cast<QTabWidget*>(parent)) {
            // A tab page: the tab widget owns its geometry, visibility and stacking.
            QCOMPARE(pages->indexOf(widget), row.order);
            QCOMPARE(pages->tabText(row.order), QString::fromUtf8(row.text));
        } else {
            QCOMPARE(widget->parentWidget(), parent);
            QCOMPARE(widget->geometry(), QRect(row.x, row.y, row.width, row.height));
            QCOMPARE(captionOf(widget), QString::fromUtf8(row.text));
            QCOMPARE(widget->isHidden(), row.hidden);

            if (row.order >= 0) {
                // Tab order as the Tab key walks it from the window, restricted to this parent's tab stops.
                QList<QWidget*> chain;
                for (QWidget* w = m_form->nextInFocusChain(); w != m_form.get(); w = w->nextInFocusChain())
                    chain << w;
                const QStringList order = tableNamesIn(chain, row.parent, true);
                QVERIFY2(order.indexOf(QLatin1String(row.name)) == row.order,
                         qPrintable(QStringLiteral("tab order: ") + order.join(QLatin1String(", "))));
            }

            // Stacking: the widget lies above the sibling listed before it, so siblings stack in table order.
            const Row* below = nullptr;
            for (const Row* r = kRows; r != &row; ++r)
                if (qstrcmp(r->parent, row.parent) == 0)
                    below = r;
            if (below) {
                QList<QWidget*> siblings;
                for (QObject* child : parent->children())
                    if (child->isWidgetType())
                        siblings << static_cast<QWidget*>(child);
                const QStringList stack = tableNamesIn(siblings, row.parent, false);
                QVERIFY2(stack.indexOf(QLatin1String(below->name)) < stack.indexOf(QLatin1String(row.name)),
                         qPrintable(QStringLiteral("bottom to top: ") + stack.join(QLatin1String(", "))));
            }
        }
    }
};

KORVANE_TEST_MAIN(TestLayout)

#include "test_layout.moc"

#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace korvane {

class HistoryStore;

// The watch whose page's conditions 提醒条件 edits.
struct ConditionsWatch
{
    // Its id in the history: empty for the main tab's watch.
    QString id;
    // As 收入历史 shows it: 收入监视, or the background watch's name.
    QString caption;
    // Its page's address.
    QString page;
    // The figures the page shows, as 收入历史 offers them.
    QStringList figureKeys;
};

// 提醒条件: the conditions on the figures of one watch's page, kept in alerts/rules, where they may also be
// written by hand. Names the watch and its page; lists the page's conditions, each with its last firing
// as the history kept it (one naming no figure the page shows says so), and every element of alerts/rules
// that is no condition, with why; adds and removes conditions. Follows changes made elsewhere, and the
// captures recorded while it is open.
class AlertRulesDialog : public QDialog
{
    Q_OBJECT
public:
    AlertRulesDialog(const HistoryStore& history, const ConditionsWatch& watch, QWidget* parent = nullptr);

    // The watch's caption and its page's host and path.
    QLabel* target() const { return m_target; }
    // One row a condition or a faulty element; each item's data holds its place in alerts/rules.
    QListWidget* rules() const { return m_rules; }
    // Each item's data holds the figure's label.
    QComboBox* figureChoice() const { return m_figure; }
    // Each item's data holds its RuleKind.
    QComboBox* kindChoice() const { return m_kind; }
    // The amount, percentage or minutes, for the kinds that take one; hidden for the others.
    QDoubleSpinBox* value() const { return m_value; }
    // The value's unit: the figure's own, %, 分钟.
    QLabel* valueUnit() const { return m_unit; }
    QLineEdit* hours() const { return m_hours; }
    // Says, for a kind that compares with earlier days, that it waits for one; hidden while there is one.
    QLabel* earlierDayNote() const { return m_earlierDayNote; }
    QPushButton* addButton() const { return m_add; }
    // Removes the selected row; enabled while one is.
    QPushButton* removeButton() const { return m_remove; }

private:
    void fill();
    void showKindFields();
    void add();
    void removeSelected();
    QString unitOf(const QString& label) const;

    const HistoryStore& m_history;
    ConditionsWatch m_watch;
    QLabel* m_target = nullptr;
    QListWidget* m_rules = nullptr;
    QComboBox* m_figure = nullptr;
    QComboBox* m_kind = nullptr;
    QDoubleSpinBox* m_value = nullptr;
    QLabel* m_unit = nullptr;
    QLineEdit* m_hours = nullptr;
    QLabel* m_earlierDayNote = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace korvane

#pragma once

#include <QWidget>

class QLabel;

namespace korvane {

struct CaptureRow;
class HistoryStore;

// The picture of one capture of the history, with its caption: when it was taken, what was read and its
// file; or why it has no picture to show.
class CapturePreview : public QWidget
{
    Q_OBJECT
public:
    // Reads the pictures from store, which outlives the preview.
    explicit CapturePreview(const HistoryStore& store, QWidget* parent = nullptr);

    void showCapture(const CaptureRow& row);

    QLabel* picture() const { return m_picture; }
    QLabel* caption() const { return m_caption; }

private:
    // No picture: the caption says why.
    void showNone(const QString& caption);

    const HistoryStore& m_store;
    QLabel* m_picture = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace korvane

#include "histogramview.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QTabWidget>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include <cstdio>

#include "characterisationcsv.h"
#include "eventlog.h"
#include "characterisationview.h"
#include "heatmapview.h"
#include "plotstyle.h"
#include "wholefile.h"

namespace {

const QSize kPicture(900, 520);

// What is saved carries where it came from, and when it was saved.
characterisation::Provenance SavedNow(const HistogramModel& model)
{
    characterisation::Provenance about = model.Provenance();
    about.emplace_back("Saved", characterisation::ProvenanceTime());
    return about;
}

// The widget's plots as lines and text, the rest as it shows itself. A
// plot's own paint is a picture of its buffer, so each plot draws itself anew.
bool DrawVectors(QWidget* shown, QPaintDevice& device)
{
    QCPPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.fillRect(QRect(QPoint(), shown->size()), shown->palette().window());
    for (QWidget* child : shown->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        if (auto* plot = qobject_cast<QCustomPlot*>(child)) {
            painter.save();
            painter.translate(plot->pos());
            plot->toPainter(&painter, plot->width(), plot->height());
            painter.restore();
        } else {
            child->render(&painter, child->pos());
        }
    }
    return painter.end();
}

// What was made in memory written to path whole, or not at all: a picture
// that cannot be written leaves the one there was.
bool SaveWhole(const QByteArray& bytes, const QString& path)
{
    std::string why;
    return !bytes.isEmpty() &&
           wholefile::Write(QFile::encodeName(path).toStdString(), std::string_view(bytes.data(), bytes.size()), why);
}

// A PNG with the provenance in its text chunks.
bool SavePicture(QImage picture, const HistogramModel& model, const QString& path)
{
    for (const auto& [what, value] : SavedNow(model))
        picture.setText(QString::fromStdString(what), QString::fromStdString(value));
    QByteArray bytes;
    QBuffer into(&bytes);
    return into.open(QIODevice::WriteOnly) && picture.save(&into, "PNG") && SaveWhole(bytes, path);
}

} // namespace

HistogramView::HistogramView(const HistogramModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(model), m_tabs(new QTabWidget(this))
{
    setWindowTitle("Histograms");
    // Within the screen it opens on, buttons included: a 1024x600 screen too.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 0.95 : QSize(980, 600);
    setMinimumSize(QSize(640, 420).boundedTo(room));
    resize(QSize(980, 600).boundedTo(room));

    m_tabs->addTab(new HeatMapView(model), "Histograms");
    for (int ch = 0; ch < 2; ++ch)
        m_tabs->addTab(new CharacterisationView(model, ch), QString("Channel %1 figures").arg(ch));
    auto* saveImage = new QPushButton("Save image...");
    auto* saveData = new QPushButton("Save data...");
    saveData->setToolTip("Both channels' figures, measured bins and transfer curve as CSV");
    connect(saveImage, &QPushButton::clicked, this, &HistogramView::AskAndSaveImage);
    connect(saveData, &QPushButton::clicked, this, &HistogramView::AskAndSaveData);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveData);
    buttons->addWidget(saveImage);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
}

bool HistogramView::SaveImage(const QString& path)
{
    QWidget* shown = m_tabs->currentWidget();
    const characterisation::Provenance about = SavedNow(m_model);
    QString lines;
    for (const auto& [what, value] : about)
        lines += QString::fromStdString(what) + ": " + QString::fromStdString(value) + "\n";
    const QString title = "Gridmule: " + m_tabs->tabText(m_tabs->currentIndex());
    // Vector formats keep the plots as lines and text, for print and papers.
    QByteArray bytes;
    QBuffer into(&bytes);
    if (!into.open(QIODevice::WriteOnly))
        return false;
    if (path.endsWith(".pdf", Qt::CaseInsensitive)) {
        bool drawn = false;
        {
            QPdfWriter pdf(&into);
            pdf.setTitle(title);
            pdf.setCreator(lines);
            pdf.setPageSize(QPageSize(shown->size(), QPageSize::Point));
            pdf.setPageMargins(QMarginsF());
            pdf.setResolution(72);
            drawn = DrawVectors(shown, pdf);
        } // the writer ends the document as it goes
        return drawn && SaveWhole(bytes, path);
    }
    if (path.endsWith(".svg", Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&into);
        svg.setTitle(title);
        svg.setDescription(lines);
        svg.setSize(shown->size());
        svg.setViewBox(QRect(QPoint(), shown->size()));
        return DrawVectors(shown, svg) && SaveWhole(bytes, path);
    }
    return SavePicture(shown->grab().toImage(), m_model, path);
}

bool HistogramView::SaveHeatMaps(const HistogramModel& model, const QString& path)
{
    HeatMapView view(model);
    view.resize(kPicture);
    return SavePicture(view.grab().toImage(), model, path);
}

bool HistogramView::SaveFiguresImage(const HistogramModel& model, const QString& path)
{
    QImage picture(kPicture.width() * 2, kPicture.height(), QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int ch = 0; ch < 2; ++ch) {
        CharacterisationView view(model, ch);
        view.resize(kPicture);
        painter.drawPixmap(ch * kPicture.width(), 0, view.grab());
    }
    painter.end();
    return SavePicture(picture, model, path);
}

bool HistogramView::SaveData(const HistogramModel& model, const QString& path, QString& why)
{
    std::string reason;
    if (characterisation::SaveCsv(QFile::encodeName(path).toStdString(), model.Figures(), SavedNow(model), reason))
        return true;
    why = QString::fromLocal8Bit(reason);
    return false;
}

// Beside the run's files, named after the run and what is saved, so that one
// run's export does not take another's name: "run.channel-0-figures.png".
QString HistogramView::Suggested(const QString& name) const
{
    for (const auto& [key, value] : m_model.Provenance())
        if (key == "Run") {
            const QFileInfo run(QFile::decodeName(QByteArray::fromStdString(value)));
            return QDir(run.absolutePath()).filePath(run.fileName() + "." + name);
        }
    return name;
}

void HistogramView::AskAndSaveImage()
{
    const QString tab = m_tabs->tabText(m_tabs->currentIndex()).toLower().replace(' ', '-');
    const QString path = QFileDialog::getSaveFileName(this, "Save image", Suggested(tab + ".png"),
                                                      "PNG image (*.png);;PDF document (*.pdf);;SVG image (*.svg)");
    if (path.isEmpty())
        return;
    if (SaveImage(path))
        emit Saved("Picture", path, m_tabs->tabText(m_tabs->currentIndex()));
    else
        QMessageBox::warning(this, "Save image", QString("Cannot write %1. Choose another folder.").arg(path));
}

void HistogramView::AskAndSaveData()
{
    const QString path =
        QFileDialog::getSaveFileName(this, "Save data", Suggested("characterisation.csv"), "CSV file (*.csv)");
    QString why;
    if (path.isEmpty())
        return;
    if (SaveData(m_model, path, why))
        emit Saved("Data", path, "the converter's figures, CSV");
    else
        QMessageBox::warning(this, "Save data", QString("Cannot write %1: %2. Choose another folder.").arg(path, why));
}

// A secondary window: Esc closes it, as it closes a dialog.
void HistogramView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}

void HistogramView::Keep(const HistogramModel& model, const Kept& kept)
{
    if (!kept.heatMaps.isEmpty())
        SaveHeatMaps(model, kept.heatMaps);
    if (!kept.figures.isEmpty())
        SaveFiguresImage(model, kept.figures);
    if (kept.characterisation.isEmpty())
        return;
    QString why;
    if (!SaveData(model, kept.characterisation, why)) {
        const std::string text =
            "characterisation not saved to " + kept.characterisation.toStdString() + ": " + why.toStdString();
        logevent(text);
        std::fprintf(stderr, "Gridmule: %s\n", text.c_str());
    }
}

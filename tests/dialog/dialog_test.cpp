// The main dialog under Qt's offscreen platform, with a worker on an in-memory server.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <qcustomplot.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "aboutdlg.h"
#include "characterisationcsv.h"
#include "dialogunits.h"
#include "fakeserver.h"
#include "frames.h"
#include "gridmuledlg.h"
#include "pathtext.h"
#include "process.h"
#include "startup.h"
#include "tempdir.h"

namespace {

// Answers every message box that shows up, from a timer, and remembers it.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // Marked on the box itself: a later box may be made at a freed one's address.
                if (box && box->isVisible() && !box->property("answered").toBool()) {
                    box->setProperty("answered", true);
                    texts << box->text();
                    captions << box->windowTitle();
                    onTop << box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                        if (answerQuestions)
                            (answerYes ? yes : box->button(QMessageBox::No))->click();
                    }
                    else
                        box->button(QMessageBox::Ok)->click();
                }
            }
        });
        m_timer.start(20);
    }
    QStringList texts, captions;
    QList<bool> onTop;
    bool answerYes = true; // to a question
    bool answerQuestions = true; // false: a question waits for whatever else ends it

private:
    QTimer m_timer;
};

class DialogTest : public QObject {
    Q_OBJECT

    FakeServer* m_server = nullptr;
    TempDir* m_dir = nullptr;

    WorkerServices services()
    {
        return {[] { return true; }, [this] { return std::shared_ptr<sheet::SpreadsheetServer>(m_server, [](sheet::SpreadsheetServer*) {}); }};
    }
    std::unique_ptr<CGridmuleDlg> dialog(std::vector<const char*> args = {"/usr/bin/Gridmule"})
    {
        auto d = std::make_unique<CGridmuleDlg>(services(), "Gridmule", 50);
        ApplyStartUp(*d, static_cast<int>(args.size()), args.data(), "Gridmule");
        return d;
    }
    template <typename T>
    static T* control(CGridmuleDlg& d, int id)
    {
        return qobject_cast<T*>(d.Control(id));
    }
    // A window as the user sees it, within the screen it is on; with
    // TALLYFOLD_SCREENSHOTS naming a folder, its picture goes there as
    // <name>-<screen size>.png.
    static void keepOnScreen(QWidget* w, const QString& name)
    {
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY2(w->width() <= screen.width() && w->height() <= screen.height(), qPrintable(name));
        const QImage shot = w->grab().toImage();
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("TALLYFOLD_SCREENSHOTS");
        const QSize size = w->screen()->geometry().size();
        if (!folder.isEmpty())
            QVERIFY(shot.save(QString("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height())));
    }
    // Each file dialog that answer finds open is answered as a user does:
    // to the test's folder, the file's name typed in, then Open.
    void pickinfiledialog(QTimer& answer, const QString& file)
    {
        connect(&answer, &QTimer::timeout, [this, file] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* files = qobject_cast<QFileDialog*>(w); files && files->isVisible()) {
                    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                    if (!name)
                        continue;
                    files->setDirectory(QString::fromStdString(m_dir->path()));
                    name->setText(file);
                    QMetaObject::invokeMethod(files, "accept");
                }
        });
        answer.start(100);
    }
    // The message box on the screen, if any.
    static QMessageBox* shownbox()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                return b;
        return nullptr;
    }
    // When the rows held were written without the office, as the results say it.
    static QString heldAt(const CGridmuleDlg& d)
    {
        return QRegularExpression("Kept rows \\((\\d\\d:\\d\\d:\\d\\d)").match(d.ResultsText()).captured(1);
    }
    void datafile(unsigned n)
    {
        m_dir->write("run." + std::to_string(n) + ".prn", "h\n" + frames::records(frames::frame(42), frames::frame(1)));
    }

private slots:
    void init()
    {
        m_server = new FakeServer;
        m_server->books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
        m_dir = new TempDir;
    }
    void cleanup()
    {
        delete m_dir;
        // Workers let go by a test end before the server they wrote to goes.
        QVERIFY(WorkerThread::WaitForAbandoned(std::chrono::seconds(10)));
        delete m_server;
    }

    void fontAndLayoutFollowTheTemplate()
    {
        const QFont font = DialogUnits::DialogFont();
        QCOMPARE(QFontInfo(font).family(), QString("DejaVu Sans Condensed"));
        const DialogUnits du(font);
        QCOMPARE(du.BaseX(), 6);
        QCOMPARE(du.BaseY(), 13);
        auto d = dialog();
        QCOMPARE(d->windowTitle(), QString("Tallyfold"));
        QCOMPARE(d->size(), QSize(482, 375));
        QCOMPARE(d->Control(1001)->geometry(), QRect(11, 75, 55, 19));
        QCOMPARE(d->Control(CGridmuleDlg::IDOK)->geometry(), du.Map(90, 210, 50, 14));
        QCOMPARE(d->Control(1012)->geometry(), du.Map(121, 49, 70, 9));
        QVERIFY(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isDefault());
        d->show();
        QVERIFY(!d->windowIcon().isNull());
        if (const QByteArray shot = qgetenv("TALLYFOLD_SCREENSHOT"); !shot.isEmpty())
            d->grab().save(QString::fromLocal8Bit(shot));
        QCOMPARE(d->findChildren<QPushButton*>().size(), 5); // no Cancel button; the earlier parts' "..."
        // The earlier parts' line lies in the template's free space: it covers no control.
        const QRect continues = d->findChild<QLineEdit*>("continues")->geometry().united(
            d->findChild<QPushButton*>("browseContinues")->geometry());
        for (QWidget* w : d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->objectName() != "continues" && w->objectName() != "browseContinues" && !qobject_cast<QLabel*>(w))
                QVERIFY2(!continues.intersects(w->geometry()), qPrintable(w->objectName()));
    }

    void plainStartShowsTheParserDefaults()
    {
        auto d = dialog();
        d->show();
        QCOMPARE(control<QLineEdit>(*d, 1001)->text(), QString("2"));
        QCOMPARE(control<QLineEdit>(*d, 1004)->text(), QString("A1"));
        QCOMPARE(control<QLineEdit>(*d, 1011)->text(), QString("10"));
        QVERIFY(!control<QCheckBox>(*d, 1012)->isChecked());
        QCOMPARE(control<QLabel>(*d, 1009)->text(), QString());
        QVERIFY(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled());
        QVERIFY(!control<QPushButton>(*d, 1008)->isEnabled());
        QTest::keyClick(d.get(), Qt::Key_Escape);
        QVERIFY(d->isVisible());
    }

    void commandLineErrorShowsTheBoxThenTheDialogsOwnValues()
    {
        BoxAnswerer boxes;
        auto d = dialog({"/usr/bin/Gridmule", "-i", "in", "-n", "a b", "-r", "stray"});
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].startsWith("Error in command line paramers:\n/usr/bin/Gridmule -i in -n \"a b\" -r stray\n\nuse:"),
                 qPrintable(boxes.texts[0]));
        QCOMPARE(boxes.captions[0], QString("Gridmule"));
        d->show();
        QCOMPARE(control<QLineEdit>(*d, 1005)->text(), QString());
        QCOMPARE(control<QLineEdit>(*d, 1004)->text(), QString());
        QCOMPARE(d->Settings().m_strDelimiters, std::string(","));
        QTest::qWait(200);
        QVERIFY2(!d->WorkerRunning(), "-r is not applied");
    }

    void applicationTitleEndsAtTheLastDot()
    {
        QCOMPARE(ApplicationTitle("/usr/bin/Gridmule"), std::string("Gridmule"));
        QCOMPARE(ApplicationTitle("/opt/gridmule-1.0.1"), std::string("gridmule-1.0"));
        QCOMPARE(ApplicationTitle("./Gridmule.exe"), std::string("Gridmule"));
    }

    void everyTextFitsItsControl()
    {
        auto d = dialog();
        d->show();
        CAboutDlg about(d.get());
        about.show();
        for (QWidget* window : {static_cast<QWidget*>(d.get()), static_cast<QWidget*>(&about)}) {
            for (QLabel* label : window->findChildren<QLabel*>())
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= button->width(),
                         qPrintable(button->text()));
        }
    }

    void pathsReachTheFileSystemByteForByteUntilEdited()
    {
        // A folder named in Latin-1, as old file systems hold them: not UTF-8.
        const std::string folder = m_dir->file("caf\xe9");
        QVERIFY(::mkdir(folder.c_str(), 0700) == 0);
        for (unsigned n : {1u, 2u})
            std::ofstream(folder + "/run." + std::to_string(n) + ".prn") << "h\n" + frames::records(frames::frame(42), {});
        const std::string run = folder + "/run";
        BoxAnswerer boxes;
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", "run.xls", "-r"});
        d->show();
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(*d, 1009)->text(), QString("Reading 1"), 5000);
        QCOMPARE(d->Settings().m_strInputFile, run);
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        // Edited by the user: the text is what counts then.
        control<QLineEdit>(*d, 1005)->setText("/data/caf\u00e9/run");
        QVERIFY(d->UpdateData(true));
        QCOMPARE(d->Settings().m_strInputFile, std::string("/data/caf\xc3\xa9/run"));
        // A file dialog's text finds the stored name again.
        QCOMPARE(DiskPath(QFile::decodeName(QByteArray::fromStdString(run + ".1.prn"))), run + ".1.prn");
        QCOMPARE(DiskPath(QFile::decodeName(QByteArray::fromStdString(folder))), folder);
    }

    void aFocusedButtonTakesEnter()
    {
        auto d = dialog();
        d->show();
        QApplication::setActiveWindow(d.get());
        // Enter on "...": its file dialog, not Start.
        bool browsed = false;
        QTimer::singleShot(200, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* files = qobject_cast<QFileDialog*>(w); files && files->isVisible()) {
                    browsed = true;
                    files->reject();
                }
        });
        control<QPushButton>(*d, 1006)->setFocus();
        QTest::keyClick(control<QPushButton>(*d, 1006), Qt::Key_Return);
        QVERIFY(browsed);
        QVERIFY(!d->WorkerRunning());
        // Enter in a field is Start; then Enter on the focused Stop stops.
        datafile(1);
        control<QLineEdit>(*d, 1005)->setText(QString::fromStdString(m_dir->file("run")));
        control<QLineEdit>(*d, 1002)->setText("run.xls");
        control<QLineEdit>(*d, 1005)->setFocus();
        BoxAnswerer boxes;
        QTest::keyClick(control<QLineEdit>(*d, 1005), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(d->WorkerRunning(), 5000);
        control<QPushButton>(*d, 1008)->setFocus();
        QTest::keyClick(control<QPushButton>(*d, 1008), Qt::Key_Return);
        QVERIFY(d->Job()->StopRequested());
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
    }

    void histogramViewHoldsWhatTheSheetsHold_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("delay files") << false;
        QTest::newRow("live") << true;
    }
    void histogramViewHoldsWhatTheSheetsHold()
    {
        QFETCH(bool, live);
        // Three blocks of three files, the last unfinished; codes move from block to block.
        for (unsigned n = 1; n <= 8; ++n)
            m_dir->write("run." + std::to_string(n) + ".prn",
                         "h\n" + frames::records(frames::frame(40 + n), frames::frame(n)) +
                             frames::records(frames::frame(40 + n / 3), {}));
        m_dir->write("run.1.txt", "2.50 ns\r\n");
        m_dir->write("run.4.txt", "3.00 ns\r\n");
        m_dir->write("run.7.txt", "3.25 ns\r\n");
        BoxAnswerer boxes;
        auto d = dialog();
        d->show();
        d->ShowHistograms();
        control<QLineEdit>(*d, 1005)->setText(QString::fromStdString(m_dir->file("run")));
        control<QLineEdit>(*d, 1002)->setText("run.xls");
        control<QLineEdit>(*d, 1004)->setText("B2");
        control<QLineEdit>(*d, 1011)->setText("3");
        control<QCheckBox>(*d, 1012)->setChecked(live);
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(*d, 1009)->text(), QString("Reading 7"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d->Histograms().Blocks().size(), size_t(3), 5000); // the wait for file 9 wrote block 3
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);

        const HistogramModel& model = d->Histograms();
        const char* sheets[2] = {"Foglio1", "Foglio2"};
        std::vector<int32_t> rows;
        for (const auto& b : model.Blocks())
            rows.push_back(b.row);
        QCOMPARE(rows, (std::vector<int32_t>{2, 3, 4}));
        QCOMPARE(model.Blocks()[1].finished, true);
        QCOMPARE(model.Blocks()[2].finished, false);
        for (int ch = 0; ch < 2; ++ch) {
            const auto& cells = m_server->sheetnamed("run.xls", sheets[ch]).cells;
            for (const auto& b : model.Blocks()) {
                QCOMPARE(std::get<double>(cells.at({b.row, 2})), b.delay);
                std::map<int32_t, int32_t> written, shown;
                for (int32_t col = 3; cells.count({b.row, col}) && std::get_if<int32_t>(&cells.at({b.row, col})); col += 3)
                    written[std::get<int32_t>(cells.at({b.row, col}))] = std::get<int32_t>(cells.at({b.row, col + 1}));
                for (int bin = 0; bin < 64; ++bin)
                    if (b.counts[ch][bin] != 0)
                        shown[bin] = static_cast<int32_t>(b.counts[ch][bin]);
                QCOMPARE(shown, written);
            }
            QVERIFY2(!cells.count({5, 2}) || std::get_if<std::string>(&cells.at({5, 2})) != nullptr, "no fourth row");
            for (int bin = 0; bin < 64; ++bin)
                QCOMPARE(std::get<double>(cells.at({2 + bin, 20})), model.Statistics()[ch][bin]);
        }
        const std::vector<double> delays = live ? std::vector<double>{0.0, 0.1, 0.1 + 0.1} : std::vector<double>{2.5, 3.0, 3.25};
        for (size_t k = 0; k < 3; ++k)
            QCOMPARE(model.Blocks()[k].delay, delays[k]);

        // The window shows it, and saves it as a picture.
        QVERIFY(d->HistogramWindow()->isVisible());
        const std::string png = qEnvironmentVariableIsSet("TALLYFOLD_VIEW_PNG") ? qgetenv("TALLYFOLD_VIEW_PNG").toStdString() : m_dir->file("histograms.png");
        QVERIFY(d->HistogramWindow()->SaveImage(QString::fromStdString(png)));
        const QImage picture(QString::fromStdString(png));
        QVERIFY(picture.width() > 400);
        // It says where it came from: the run, the settings, when.
        QCOMPARE(picture.text("Run"), QString::fromStdString(m_dir->file("run")));
        QCOMPARE(picture.text("Workbook"), QString("run.xls"));
        QCOMPARE(picture.text("Sheets"), QString("Foglio1, Foglio2"));
        QCOMPARE(picture.text("Start cell"), QString("B2"));
        QCOMPARE(picture.text("Files per step"), QString("3"));
        QCOMPARE(picture.text("Live"), QString(live ? "yes" : "no"));
        QVERIFY(QDateTime::fromString(picture.text("Started"), Qt::ISODate).isValid());
        QVERIFY(QDateTime::fromString(picture.text("Saved"), Qt::ISODate).secsTo(QDateTime::currentDateTime()) < 60);
        // Each channel's figures have a tab of their own.
        QTabWidget* tabs = d->HistogramWindow()->Tabs();
        QCOMPARE(tabs->tabText(1), QString("Channel 0 figures"));
        QCOMPARE(tabs->tabText(2), QString("Channel 1 figures"));
        tabs->setCurrentIndex(2);
        QVERIFY(d->HistogramWindow()->SaveImage(QString::fromStdString(m_dir->file("figures.png"))));
        // Within the screen, buttons included (the offscreen screen is 800x600); Esc closes it.
        const QRect screen = d->HistogramWindow()->screen()->availableGeometry();
        QVERIFY(d->HistogramWindow()->width() <= screen.width() && d->HistogramWindow()->height() <= screen.height());
        QTest::keyClick(d->HistogramWindow(), Qt::Key_Escape);
        QVERIFY(!d->HistogramWindow()->isVisible());
        QVERIFY(d->isVisible());

        // Once Gridmule is closed, the figures go where a script asks for them.
        const std::string csv = m_dir->file("characterisation.csv");
        d->close();
        HistogramView::Keep(d->Histograms(), {{}, {}, QString::fromStdString(csv)});
        std::ifstream saved(csv);
        const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        QVERIFY2(text.rfind("# Program: Gridmule ", 0) == 0, text.c_str());
        QVERIFY2(text.find("\n# Run: " + m_dir->file("run") + "\n") != std::string::npos, text.c_str());
        const size_t table = text.find("\nchannel,lsb_ps,offset_bin,dnl_min,dnl_max,inl_min,inl_max,missing_bins");
        QVERIFY2(table != std::string::npos, text.c_str());
        QCOMPARE(text.substr(table + 1), characterisation::Csv(d->Histograms().Figures()));
    }

    // A refused value, an empty File input or an empty File xls: the field at
    // fault is named and has the focus; nothing starts and nothing is cleared.
    // The plots fit their data, every error bar inside its axes; the mouse
    // zooms, and a plot the user has moved stays where it is as data come;
    // a double click fits it again. Saved as PDF and SVG, with where they came from.
    void plotsKeepTheirDataInsideAndExploreAndExport()
    {
        HistogramModel model;
        model.SetProvenance({{"Run", "/data/run"}});
        const auto fill = [&model](int blocks) {
            for (int k = 0; k < blocks; ++k) {
                HistogramModel::Counts counts{};
                counts[0][static_cast<size_t>(10 + k)] = 70;
                counts[0][static_cast<size_t>(11 + k)] = 30;
                counts[1][static_cast<size_t>(40 - k)] = 100;
                model.SetBlock(2 + k, 0.1 * k, counts, true);
            }
        };
        fill(12);
        HistogramView view(model);
        view.resize(1000, 600);
        view.show();
        view.Tabs()->setCurrentIndex(1);
        const auto plots = view.Tabs()->currentWidget()->findChildren<QCustomPlot*>();
        QCOMPARE(plots.size(), 3);
        int bars = 0;
        for (QCustomPlot* plot : plots) {
            for (int i = 0; i < plot->plottableCount(); ++i) {
                auto* errors = qobject_cast<QCPErrorBars*>(plot->plottable(i));
                for (int k = 0; errors && k < errors->dataCount(); ++k, ++bars) {
                    const QCPRange bar = errors->dataValueRange(k);
                    QVERIFY2(plot->yAxis->range().contains(bar.lower) && plot->yAxis->range().contains(bar.upper),
                             qPrintable(QString("%1 to %2 outside %3 to %4")
                                            .arg(bar.lower)
                                            .arg(bar.upper)
                                            .arg(plot->yAxis->range().lower)
                                            .arg(plot->yAxis->range().upper)));
                    QVERIFY(plot->xAxis->range().contains(errors->dataMainKey(k)));
                }
            }
        }
        QVERIFY(bars >= 12 + 2 * 10);

        // The wheel zooms the transfer plot; more data leave it where the user put it.
        QCustomPlot* transfer = plots.front();
        const QCPRange fitted = transfer->xAxis->range();
        const QPoint middle = transfer->axisRect()->rect().center();
        QWheelEvent wheel(middle, transfer->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(transfer, &wheel);
        const QCPRange zoomed = transfer->xAxis->range();
        QVERIFY(zoomed.size() < fitted.size() * 0.95);
        fill(16); // the model tells the views
        QCOMPARE(transfer->xAxis->range().lower, zoomed.lower);
        QTest::mouseDClick(transfer, Qt::LeftButton, Qt::NoModifier, middle);
        QVERIFY2(transfer->xAxis->range().upper > fitted.upper, "fitted to the 16 delays");

        TempDir dir;
        QVERIFY(view.SaveImage(QString::fromStdString(dir.file("figures.pdf"))));
        QVERIFY(proc::slurp(dir.file("figures.pdf")).rfind("%PDF", 0) == 0);
        QVERIFY(view.SaveImage(QString::fromStdString(dir.file("figures.svg"))));
        const std::string svg = proc::slurp(dir.file("figures.svg"));
        QVERIFY(svg.find("<svg") != std::string::npos);
        QVERIFY(svg.find("Run: /data/run") != std::string::npos);
        QVERIFY2(svg.find("DNL against bin") != std::string::npos, "text stays text");
    }

    // What a user sees after a run, on the screen at hand (ctest runs this on a
    // 1024x600 screen too): the dialog after Stop, and each tab of the
    // Histograms window within the screen. With TALLYFOLD_SCREENSHOTS naming
    // a folder, the pictures go there.
    void afterAStopEverythingFitsTheScreen()
    {
        constexpr unsigned kSteps = 20, kFiles = 3;
        for (unsigned step = 0; step < kSteps; ++step) {
            m_dir->write("run." + std::to_string(step * kFiles + 1) + ".txt",
                         QString::number(0.1 * step, 'f', 2).toStdString() + " ns\r\n");
            for (unsigned f = 1; f <= kFiles; ++f) {
                std::vector<int> ch0, ch1;
                for (unsigned k = 0; k < 6; ++k) {
                    const auto a = frames::frame(8 + 2 * step + (k + f) % 3), b = frames::frame(50 - step - k % 2);
                    ch0.insert(ch0.end(), a.begin(), a.end());
                    ch1.insert(ch1.end(), b.begin(), b.end());
                }
                m_dir->write("run." + std::to_string(step * kFiles + f) + ".prn", "h\n" + frames::records(ch0, ch1));
            }
        }
        // The next step's first files end the last one.
        m_dir->write("run." + std::to_string(kSteps * kFiles + 1) + ".txt", "2.00 ns\r\n");
        m_dir->write("run." + std::to_string(kSteps * kFiles + 1) + ".prn", "h\n");
        BoxAnswerer boxes;
        auto d = dialog({"/usr/bin/Gridmule", "-i", m_dir->file("run").c_str(), "-o", "run.xls"});
        d->show();
        control<QLineEdit>(*d, 1011)->setText(QString::number(kFiles));
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(d->Histograms().Blocks().size() > kSteps, qPrintable(boxes.texts.join(" | ")), 10000);
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(d->WaitingText().startsWith("Stopped: 20 finished rows in Foglio1 and Foglio2"),
                                  qPrintable(d->WaitingText()), 5000);

        const QRect screen = d->screen()->availableGeometry();
        keepOnScreen(d.get(), "dialog-stopped");
        d->ShowHistograms();
        HistogramView* view = d->HistogramWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        for (int tab = 0; tab < view->Tabs()->count(); ++tab) {
            view->Tabs()->setCurrentIndex(tab);
            keepOnScreen(view, tab == 0 ? "histograms" : QString("figures-%1").arg(tab - 1));
        }
        // Every button of the window is on the screen.
        for (QPushButton* button : view->findChildren<QPushButton*>())
            QVERIFY2(screen.contains(QRect(button->mapToGlobal(QPoint()), button->size())), qPrintable(button->text()));
    }

    // The end of a scan and a workbook closed in the office, as the user sees
    // them on the screen at hand (ctest runs this on a 1024x600 screen too):
    // the dialog's status at the scan's end, then the one message for the
    // closed workbook, which names the copy of the rows. With
    // TALLYFOLD_SCREENSHOTS naming a folder, the pictures go there.
    void theScansEndAndAClosedWorkbookFitTheScreen()
    {
        for (unsigned n = 1; n <= 6; ++n)
            datafile(n);
        m_dir->write("run.1.txt", "0.00 ns\r\n");
        m_dir->write("run.3.txt", "1.00 ns\r\n");
        m_dir->write("run.5.txt", "2.00 ns\r\n");
        m_dir->write("run.scan.tsv", "# started\tx\nstep\tdelay_ns\tdelay_set\tlast_data_file_seen\n"
                                     "# ended\tstopped\t2026-12-17T09:15:02.123\t6\n");
        const std::string run = m_dir->file("run"), book = m_dir->file("run.xls");
        m_server->books[0]->path = book;
        std::atomic<bool> closed{false}; // the user closes the workbook in the office
        m_server->before = [&closed](const std::string&) {
            if (closed)
                throw sheet::WorkbookClosed("The workbook has been closed");
        };
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", book.c_str(), "-r"});
        d->show();
        QTRY_VERIFY2_WITH_TIMEOUT(
            d->WaitingText().startsWith("Complete, the scan was stopped after data file 6: 3 finished rows"),
            qPrintable(d->WaitingText()), 5000);
        keepOnScreen(d.get(), "dialog-scan-ended");

        // The user closes the workbook in the office, then presses Stop.
        closed = true;
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shownbox()) != nullptr, 5000);
        QVERIFY2(box->text().startsWith("The workbook \"" + QString::fromStdString(book) +
                                        "\" has been closed in the office. The 3 finished rows"),
                 qPrintable(box->text()));
        QVERIFY2(box->text().contains("kept in \"" + QString::fromStdString(m_dir->file("run.copy-of-" + m_dir->name() + "-run.fods")) + "\""),
                 qPrintable(box->text()));
        keepOnScreen(box, "closed-workbook");
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);

        // The box is gone; the results stay where the user looks, each path whole.
        const QString copy = QString::fromStdString("run.copy-of-" + m_dir->name() + "-run");
        const QString folder = QString::fromStdString(m_dir->path());
        QCOMPARE(d->ResultsText(), "Workbook (closed in the office: unsaved rows went with it):\n    " + folder +
                                       "/run.xls\nKept rows (" +
                                       heldAt(*d) + ", 3 finished rows, for LibreOffice):\n    " + folder + "/" + copy +
                                       ".fods\nKept rows (" + heldAt(*d) + ", 3 finished rows, for Excel):\n    " +
                                       folder + "/" + copy + ".xlsx");
        auto* results = d->findChild<QListWidget*>("results");
        QVERIFY(results->isVisible());
        for (int i = 0; i < results->count(); ++i) {
            const QRect line = results->visualItemRect(results->item(i));
            const QRect shown = results->viewport()->rect();
            QVERIFY2(line.top() >= shown.top() && line.bottom() <= shown.bottom(), qPrintable(results->item(i)->text()));
            for (const QString& part : results->item(i)->text().split('\n'))
                QVERIFY2(results->fontMetrics().horizontalAdvance(part) < shown.width(), qPrintable(part));
        }
        keepOnScreen(d.get(), "dialog-results");
        // Start begins a new list.
        m_server->before = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled(), 5000);
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(d->ResultsText().startsWith("Workbook ("),
                                  qPrintable(shownbox() ? shownbox()->text() : d->WaitingText()), 5000);
        QVERIFY2(!d->ResultsText().contains("Kept rows"), qPrintable(d->ResultsText()));
        BoxAnswerer stopped; // "App Stoped"
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
    }

    // A sheet deleted in the office mid-run: its one message, as the user
    // sees it on the screen at hand (ctest runs this on 1024x600 too).
    void theMessageForADeletedSheetFitsTheScreen()
    {
        for (unsigned n = 1; n <= 6; ++n)
            datafile(n);
        m_dir->write("run.1.txt", "0.00 ns\r\n");
        m_dir->write("run.3.txt", "1.00 ns\r\n");
        const std::string run = m_dir->file("run"), book = m_dir->file("run.xls");
        m_server->books[0]->path = book;
        std::atomic<bool> gone{false};
        m_server->before = [&gone](const std::string& call) {
            if (gone && call.find("Foglio2") != std::string::npos)
                throw sheet::SheetGone("The sheet Foglio2 is no longer in the workbook");
        };
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", book.c_str(), "-r"});
        d->show();
        QTRY_VERIFY_WITH_TIMEOUT(d->Histograms().Blocks().size() >= 2, 5000);
        gone = true;
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shownbox()) != nullptr, 5000);
        QVERIFY2(box->text().startsWith("The sheet Foglio2 is no longer in the workbook \"" + QString::fromStdString(book)),
                 qPrintable(box->text()));
        keepOnScreen(box, "deleted-sheet");
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        QTest::qWait(200);
        QVERIFY2(!shownbox(), "one message, no box after it");
        QVERIFY(d->ResultsText().contains("for Excel):\n    " + QString::fromStdString(m_dir->path()) + "/run.copy-of-"));
    }

    void startRefusalsStartNothing()
    {
        struct Case {
            QString startLine, input, xls, message;
            int focused;
        };
        const QString run = QString::fromStdString(m_dir->file("run"));
        const Case cases[] = {
            {"", run, "run.xls", "Enter a positive integer.", 1001},
            {"0", run, "run.xls", "Enter an integer between 1 and 4294967295.", 1001},
            {"2", "", "run.xls",
             "Enter the run in File input (the folder and base name of its files, or pick one of its files with ...), "
             "then press Start.",
             1005},
            {"2", run, "  ", "Undefine Excel File\r\nEnter the workbook in File xls (or with -o), then press Start.", 1002},
        };
        for (const auto& c : cases) {
            BoxAnswerer boxes;
            auto d = dialog();
            d->show();
            control<QLineEdit>(*d, 1005)->setText(c.input);
            control<QLineEdit>(*d, 1002)->setText(c.xls);
            control<QLineEdit>(*d, 1001)->setText(c.startLine);
            QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
            QCOMPARE(boxes.texts.value(0), c.message);
            QCOMPARE(d->focusWidget(), d->Control(c.focused));
            QVERIFY(!d->WorkerRunning());
            QVERIFY(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled());
            QVERIFY2(m_server->log.empty(), "the office was not called, nothing cleared");
        }
    }

    // Start asks before it empties cells that hold data: Yes empties them and converts;
    // No keeps every cell, starts nothing, and the histogram view keeps what
    // it showed.
    void startAsksBeforeEmptyingData()
    {
        datafile(1);
        datafile(2);
        auto& cells = m_server->sheetnamed("run.xls", "Foglio1").cells;
        cells[{5, 2}] = 7;
        BoxAnswerer boxes;
        auto d = dialog({"/usr/bin/Gridmule", "-i", m_dir->file("run").c_str(), "-o", "run.xls"});
        d->show();
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), 5000);
        QCOMPARE(boxes.texts[0], QString("Start empties the cells of a run in run.xls, and Foglio1 row 5 hold "
                                         "data.\r\nEmpty them and start the conversion?\r\nNo, or Stop, keeps every "
                                         "cell and starts nothing."));
        QVERIFY2(boxes.onTop[0], "above the office's windows");
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(*d, 1009)->text(), QString("Reading 1"), 5000);
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        QVERIFY2(boxes.texts.size() == 2 && boxes.texts[1] == "App Stoped", qPrintable(boxes.texts.join(" | ")));
        std::map<std::pair<int32_t, int32_t>, sheet::CellValue> firstRun;
        {
            const auto held = m_server->Hold();
            QCOMPARE(cells.at({5, 2}), sheet::CellValue(std::string()));
            firstRun = cells;
        }
        const std::vector<HistogramModel::Block> shown = d->Histograms().Blocks();
        QVERIFY(!shown.empty());

        // Again, into the first run's rows: No.
        boxes.answerYes = false;
        QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled(), 5000);
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.texts.size() == 3, 5000);
        QVERIFY2(boxes.texts[2].startsWith("Start empties the cells of a run in run.xls, and Foglio1 row"),
                 qPrintable(boxes.texts[2]));
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(d->WaitingText().startsWith("Not started: Foglio1 row"), qPrintable(d->WaitingText()),
                                  5000);
        QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled(), 5000);
        QCOMPARE(boxes.texts.size(), 3);
        {
            const auto held = m_server->Hold();
            QVERIFY2(cells == firstRun, "every cell as the first run left it");
        }
        QCOMPARE(d->Histograms().Blocks().size(), shown.size());
    }

    // Stop while the question waits answers it No: the box goes, every cell
    // stays, and nothing starts.
    void stopAnswersAnOpenQuestionNo()
    {
        datafile(1);
        datafile(2);
        auto& cells = m_server->sheetnamed("run.xls", "Foglio1").cells;
        cells[{5, 2}] = 7;
        BoxAnswerer boxes;
        boxes.answerQuestions = false;
        auto d = dialog({"/usr/bin/Gridmule", "-i", m_dir->file("run").c_str(), "-o", "run.xls"});
        d->show();
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), 5000);
        QVERIFY(boxes.texts[0].endsWith("No, or Stop, keeps every cell and starts nothing."));
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!(qobject_cast<QMessageBox*>(w) && w->isVisible()), "the question was withdrawn");
        QTRY_VERIFY2_WITH_TIMEOUT(d->WaitingText().startsWith("Not started: Foglio1 row"), qPrintable(d->WaitingText()),
                                  5000);
        const auto held = m_server->Hold();
        QCOMPARE(cells.at({5, 2}), sheet::CellValue(7));
    }

    // A script's SIGTERM closes the window; with the About box open too.
    void closingWithTheAboutBoxOpenEndsTheDialog()
    {
        auto d = dialog();
        QTimer::singleShot(50, d.get(), [&] { d->ShowAbout(); });
        QTimer::singleShot(250, d.get(), [&] { d->close(); });
        // Should the close not end it, the About box is closed late, so that the test ends and fails.
        QTimer failsafe;
        failsafe.setSingleShot(true);
        connect(&failsafe, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(w) && w->isVisible())
                    w->close();
        });
        failsafe.start(3000);
        QElapsedTimer took;
        took.start();
        d->exec();
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    }

    void runShowsProgressAndStopsWithItsMessage()
    {
        BoxAnswerer boxes;
        datafile(1);
        datafile(2);
        const std::string run = m_dir->file("run");
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", "run.xls", "-r"});
        d->show();
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(*d, 1009)->text(), QString("Reading 1"), 5000);
        QCOMPARE(control<QLineEdit>(*d, 1003)->text(), QString("Foglio1"));
        QCOMPARE(control<QLineEdit>(*d, 1010)->text(), QString("Foglio2"));
        QVERIFY(!control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled());
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{"App Stoped"}, 5000);
        QCOMPARE(boxes.captions, QStringList{"TallyApp"});
        QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>(*d, CGridmuleDlg::IDOK)->isEnabled(), 5000);
        QVERIFY(!control<QPushButton>(*d, 1008)->isEnabled());
        QCOMPARE(control<QLabel>(*d, 1009)->text(), QString("Reading 1")); // kept after the end
    }

    // The end of a scan is not left to a status line under the office's
    // window: the user's attention is asked for once, and with no notification
    // service listening (as here) nothing fails.
    void theEndOfAScanAsksForAttention()
    {
        BoxAnswerer boxes;
        for (unsigned n = 1; n <= 4; ++n)
            datafile(n);
        m_dir->write("run.1.txt", "0.00 ns\r\n");
        m_dir->write("run.3.txt", "1.00 ns\r\n");
        m_dir->write("run.scan.tsv", "# started\tx\nstep\tdelay_ns\tdelay_set\tlast_data_file_seen\n"
                                     "# ended\tfinished\t2026-12-17T09:15:02.123\t4\n");
        const std::string run = m_dir->file("run");
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", "run.xls", "-r"});
        d->show();
        QTRY_VERIFY_WITH_TIMEOUT(d->WaitingText().startsWith("Complete, the scan has finished: 2 finished rows"), 5000);
        QCOMPARE(d->AttentionAsked(), 1);
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        QCOMPARE(d->AttentionAsked(), 1);
    }

    // A scan stopped in its third step's wait: the third step's row, shown
    // while the conversion waited, goes from the sheets and from the view.
    void aBlockAfterTheScansEndLeavesTheView()
    {
        BoxAnswerer boxes;
        for (unsigned n = 1; n <= 6; ++n)
            datafile(n);
        m_dir->write("run.1.txt", "0.00 ns\r\n");
        m_dir->write("run.3.txt", "1.00 ns\r\n");
        m_dir->write("run.5.txt", "2.00 ns\r\n");
        const std::string run = m_dir->file("run");
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", "run.xls", "-r"});
        d->show();
        QTRY_VERIFY_WITH_TIMEOUT(d->WaitingText().startsWith("Row 3, 2 ns"), 5000);
        QCOMPARE(d->Histograms().Blocks().size(), size_t(3));
        m_dir->write("run.scan.tsv", "# started\tx\nstep\tdelay_ns\tdelay_set\tlast_data_file_seen\n"
                                     "# ended\tstopped\t2026-12-17T09:15:02.123\t4\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            d->WaitingText().startsWith("Complete, the scan was stopped after data file 4: 2 finished rows"), 5000);
        QCOMPARE(d->Histograms().Blocks().size(), size_t(2));
        for (const auto& b : d->Histograms().Blocks())
            QVERIFY(b.finished);
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
    }

    // Waiting for the acquisition is told from being stuck: the block being
    // built, the file awaited and for how long, beside "Reading %u"; with no
    // conversion, where the histograms are.
    void aWaitShowsTheOpenBlockAndTheFileAwaited()
    {
        BoxAnswerer boxes;
        datafile(1);
        datafile(2);
        const std::string run = m_dir->file("run");
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", "run.xls"});
        d->show();
        QCOMPARE(d->WaitingText(), QString("Histograms: Ctrl+H, or right click"));
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDOK), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(d->WaitingText().startsWith("Row 1, 0 ns  \u00b7  Waiting for run.3.prn since "), 5000);
        QCOMPARE(control<QLabel>(*d, 1009)->text(), QString("Reading 1"));
        QTRY_VERIFY_WITH_TIMEOUT(d->WaitingText().endsWith("(1 s)"), 5000);
        datafile(3);
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>(*d, 1009)->text(), QString("Reading 2"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(d->WaitingText().contains("Waiting for run.4.prn since "), 5000);
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        // Where the rows are, then where the histograms are.
        QTRY_COMPARE_WITH_TIMEOUT(d->WaitingText(),
                                  QString("Stopped: 0 finished rows in Foglio1 and Foglio2 of run.xls, unsaved in the office; "
                                          "row 1 unfinished; no copy: This server makes no copies  \u00b7  Histograms: "
                                          "Ctrl+H, or right click"),
                                  5000);
    }

    // A run folder that does not exist is said at once, with its whole path.
    void aRunFolderThatDoesNotExistIsSaid()
    {
        BoxAnswerer boxes;
        const std::string folder = m_dir->file("no such folder");
        auto d = dialog({"/usr/bin/Gridmule", "-i", (folder + "/run").c_str(), "-o", "run.xls", "-r"});
        d->show();
        QTRY_VERIFY_WITH_TIMEOUT(d->WaitingText().contains("Waiting for run.2.prn since "), 5000);
        QVERIFY2(d->WaitingText().endsWith(QString("the folder %1 does not exist").arg(QString::fromStdString(folder))),
                 qPrintable(d->WaitingText()));
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
    }

    // A user who picks a data file of the run means the run, not a run whose
    // base is that file (which would wait for run.12.prn.1.prn for ever).
    void browsingToARunFileSetsItsRunBase()
    {
        auto d = dialog();
        d->show();
        m_dir->write("run.12.prn", "");
        QTimer answer;
        pickinfiledialog(answer, "run.12.prn");
        QTest::mouseClick(control<QPushButton>(*d, 1006), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(d->Settings().m_strInputFile), QString::fromStdString(m_dir->file("run")));
        QCOMPARE(control<QLineEdit>(*d, 1005)->text(), QString::fromStdString(m_dir->file("run")));
    }

    // A stopped scan's earlier parts: given with --continue, picked with
    // their "..." (a file of the run, as for File input), or typed; each
    // Start hands them to the worker in the order shown.
    void theEarlierPartsAreGivenPickedOrTyped()
    {
        const std::string run = m_dir->file("run"), second = m_dir->file("run-2");
        auto d = dialog({"/usr/bin/Gridmule", "-i", m_dir->file("run-3").c_str(), "--continue", run.c_str()});
        d->show();
        auto* line = d->findChild<QLineEdit*>("continues");
        QCOMPARE(line->text(), QString::fromStdString(run));
        m_dir->write("run-2.7.prn", "");
        QTimer answer;
        pickinfiledialog(answer, "run-2.7.prn");
        QTest::mouseClick(d->findChild<QPushButton*>("browseContinues"), Qt::LeftButton);
        answer.stop();
        QCOMPARE(d->Settings().m_arrContinues, (std::vector<std::string>{run, second}));
        QCOMPARE(line->text(), QString::fromStdString(run + "; " + second));
        line->setText(" /a/x ;/b/y z;");
        QVERIFY(d->UpdateData(true));
        QCOMPARE(d->Settings().m_arrContinues, (std::vector<std::string>{"/a/x", "/b/y z"}));
    }

    // Gridmule never creates a workbook: the workbook's "..." picks an existing
    // file, never a new name that Start would then refuse.
    void theWorkbooksBrowserPicksAnExistingFile()
    {
        auto d = dialog();
        d->show();
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QFileDialog::AcceptMode accept = QFileDialog::AcceptSave;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* files = qobject_cast<QFileDialog*>(w); files && files->isVisible()) {
                    mode = files->fileMode();
                    accept = files->acceptMode();
                    files->reject();
                }
        });
        answer.start(100);
        QTest::mouseClick(control<QPushButton>(*d, CGridmuleDlg::IDC_BROWSE_XLS), Qt::LeftButton);
        QCOMPARE(mode, QFileDialog::ExistingFile);
        QCOMPARE(accept, QFileDialog::AcceptOpen);
    }

    void stopStaysUsableWhileAWorkerMessageIsOpen()
    {
        datafile(1);
        datafile(2);
        auto d = dialog({"/usr/bin/Gridmule", "-i", "/nowhere/run", "-o", "none.xls", "-r"});
        d->show();
        // "Excel Error" waits for the user; Stop can still be pressed meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(d->findChild<QMessageBox*>() != nullptr, 5000);
        QVERIFY(d->findChild<QMessageBox*>()->windowModality() == Qt::NonModal);
        QVERIFY(control<QPushButton>(*d, 1008)->isEnabled());
        QTest::mouseClick(control<QPushButton>(*d, 1008), Qt::LeftButton);
        QVERIFY(d->Job()->StopRequested());
        BoxAnswerer boxes;
        QTRY_VERIFY_WITH_TIMEOUT(!d->WorkerRunning(), 5000);
        QVERIFY2(boxes.texts.value(0).startsWith("The workbook none.xls does not exist"), qPrintable(boxes.texts.value(0)));
        QVERIFY(boxes.texts.value(0).contains("\r\n\r\nExcel Error:\r\n\r\n"));
        QCOMPARE(boxes.texts.value(1), QString("App Stoped"));
    }

    void closingDuringAJobLetsTheWorkerGoQuietly()
    {
        BoxAnswerer boxes;
        datafile(1);
        const std::string run = m_dir->file("run");
        auto d = dialog({"/usr/bin/Gridmule", "-i", run.c_str(), "-o", "run.xls", "-r"});
        d->show();
        QTRY_VERIFY_WITH_TIMEOUT(d->WorkerRunning(), 5000);
        QTest::qWait(300); // waiting for file 2
        d->close();
        QVERIFY(!d->isVisible());
        d.reset();
        QVERIFY(WorkerThread::WaitForAbandoned(std::chrono::seconds(5)));
        QTest::qWait(100);
        QVERIFY(boxes.texts.isEmpty()); // no "App Stoped"
    }
};

} // namespace

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"

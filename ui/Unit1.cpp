// The window: its controls, start-up and close.

#include "Unit1.h"

#include "Application.h"
#include "Fields.h"
#include "IniFile.h"
#include "NoticePopup.h"
#include "Online.h"
#include "SongListModel.h"
#include "Translations.h"
#include "Version.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

const char kSection[] = "Form";
constexpr int kDesignWidth = 669;
constexpr int kDesignHeight = 461;
// The list's columns at first: name, title, artist, folder, album fill the list's design width;
// track, year and genre (hidden until shown) take what their texts need.
constexpr int kColumnWidths[8] = {180, 130, 100, 150, 96, 44, 50, 90};

// "宋体" at 9 points (12 pixels); fontconfig finds an installed CJK face in its place.
QFont SongFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    return font;
}

// The window's default: "MS Sans Serif" at 8 points (11 pixels).
QFont DefaultFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(11);
    return font;
}

template <class W>
W* Make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w = 30,
                  Qt::Alignment align = Qt::AlignRight) {
    auto* label = Make<QLabel>(parent, name, x, y, w, 12);
    label->setText(text);
    label->setAlignment(align | Qt::AlignVCenter);
    // A text wider than its place (another language, another font) takes the room it needs:
    // a right-aligned label grows to the left, as far as the frame allows, then to the right.
    const int need = label->sizeHint().width() - w;
    if (need > 0) {
        const int left = (align & Qt::AlignRight) ? std::min(need, x) : 0;
        label->setGeometry(x - left, y, w + need, label->height());
    }
    const int tall = label->sizeHint().height();
    if (tall > label->height()) // the font's line, centred on the design's
        label->setGeometry(label->x(), y - (tall - 12) / 2, label->width(), tall);
    return label;
}

} // namespace

// Resources of a static library are registered by hand.
static void InitResources() {
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    InitResources();
    Form1 = this;
    // The language first: every control takes its text from it.
    platform::UseLanguage(platform::ChosenLanguage(QString::fromStdString(
        core::IniFile(core::SettingsPath()).ReadString(kSection, "Language", ""))));
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
    // The list and its model go before the song list they show, not with the other widgets
    // after this object is gone.
    if (LV != nullptr) {
        FModel->disconnect(this);
        LV->selectionModel()->disconnect(this);
        LV->disconnect(this);
        delete LV;
        LV = nullptr;
    }
    delete FModel;
    FModel = nullptr;
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The size the form was laid out for is also the smallest it gets; it grows from there.
    setMinimumSize(kDesignWidth, kDesignHeight);
    resize(kDesignWidth, kDesignHeight);
    setFont(DefaultFont());
    setWindowTitle(tr("青柚MP3批量更名"));
    const QFont song = SongFont();

    // Typing here narrows the list to the rows whose name, title, artist or album hold the text.
    EdtFilter = Make<QLineEdit>(this, "EdtFilter", 8, 5, 656, 22);
    EdtFilter->setPlaceholderText(tr("筛选：文件名、标题、歌手或专辑"));
    EdtFilter->setClearButtonEnabled(true);
    EdtFilter->setFont(song);
    LV = Make<QTreeView>(this, "LV", 8, 30, 656, 136);
    FModel = new SongListModel(
        FSongs,
        [this](const std::string& path) { return DisplayPath(QByteArray::fromStdString(path)); },
        [this](int entry) { return ComboGenreID->itemText(entry); }, this);
    FModel->SetHeaders({tr("文件名"), tr("歌曲标题"), tr("歌手"), tr("路径"), tr("专辑"),
                        tr("音轨"), tr("年份"), tr("流派")});
    LV->setModel(FModel);
    LV->setRootIsDecorated(false);
    LV->setUniformRowHeights(true);
    LV->setItemsExpandable(false);
    LV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setIconSize(QSize(16, 16));
    LV->setContextMenuPolicy(Qt::CustomContextMenu);
    LV->setItemDelegate(new VisibleTextDelegate(LV));
    // A click on a header sorts by that column; until then rows keep the order they were added.
    LV->header()->setSectionsClickable(true);
    LV->header()->setSortIndicator(-1, Qt::AscendingOrder);
    LV->setSortingEnabled(true);
    LV->header()->setSectionsMovable(false);
    // Every column takes the width the user drags it to (remembered); the last one shown takes
    // what room is left. Track, year and genre are there for whoever shows them.
    LV->header()->setSectionResizeMode(QHeaderView::Interactive);
    LV->header()->setStretchLastSection(true);
    for (int c = 0; c < 8; ++c)
        LV->header()->resizeSection(c, kColumnWidths[c]);
    for (int c : {5, 6, 7})
        LV->setColumnHidden(c, true);
    LV->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LV->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("ColumnsMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (int c = 1; c < FModel->columnCount(); ++c) {
            QAction* action =
                menu->addAction(FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            action->setCheckable(true);
            action->setChecked(!LV->isColumnHidden(c));
            connect(action, &QAction::toggled, this, [this, c](bool on) { SetColumnShown(c, on); });
        }
        menu->popup(LV->header()->mapToGlobal(at));
    });
    // Grid lines between cells. Once items are styled, the selected one must be styled too, or
    // it is drawn without its texts.
    LV->setStyleSheet(QStringLiteral(
        "QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"
        "QTreeView::item:selected { background: palette(highlight);"
        " color: palette(highlighted-text); }"));

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1", 8, 168, 656, 243);
    GroupBox1->setTitle(tr("歌曲信息"));
    GroupBox1->setFont(song);

    auto button = [&](const char* name, const QString& text, int x) {
        auto* b = Make<QPushButton>(this, name, x, 414, 75, 25);
        b->setText(text);
        b->setFont(song);
        return b;
    };
    BtnAddfile = button("BtnAddfile", tr("添加文件"), 8);
    BtnAddfolder = button("BtnAddfolder", tr("添加文件夹"), 87);
    BtnBatch = button("BtnBatch", tr("批量修改"), 166);
    BtnSave = button("BtnSave", tr("修改信息"), 245);
    BtnRename = button("BtnRename", tr("文件改名"), 590);
    BtnBatch->setEnabled(false);
    BtnSave->setEnabled(false);
    BtnRename->setEnabled(false);

    ImageBaidu = Make<QLabel>(this, "ImageBaidu", 347, 413, 78, 28);
    ImageBaidu->setPixmap(QPixmap(QStringLiteral(":/images/search.png")));
    ImageBaidu->setCursor(Qt::PointingHandCursor);
    ImageBaidu->setToolTip(tr("百度搜索"));

    EdtSearch = Make<QLineEdit>(this, "EdtSearch", 430, 416, 155, 20);
    EdtSearch->setText(QStringLiteral("风儿阵阵吹"));
    EdtSearch->setToolTip(tr("百度搜索"));
    EdtSearch->setFont(song);

    StatusBar = Make<TStatusBar>(this, "StatusBar", 0, 442, 669, 19);
    StatusBar->SetPanelText(0, tr("  青柚在线出品"));

    // The notice page is turned into lines here; nobody needs to see it.
    memads = Make<QPlainTextEdit>(this, "memads", 760, 184, 297, 89);
    memads->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memads->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Panelads = Make<QLabel>(this, "Panelads", 752, 8, 321, 161);
    Panelads->setText(QStringLiteral("Panelads"));
    Panelads->setAlignment(Qt::AlignCenter);
    Panelads->setFrameShape(QFrame::Panel);
    // Off the design area, and never shown: a window grown past that area must not show them.
    memads->hide();
    Panelads->hide();

    // The editor.
    QWidget* g = GroupBox1;
    using songtidy::tags::Field;
    MakeLabel(g, "LTitle", FieldLabel(Field::Title), 2, 19, 50);
    MakeLabel(g, "LArtist", FieldLabel(Field::Artist), 2, 40, 50);
    MakeLabel(g, "LAlbum", FieldLabel(Field::Album), 2, 61, 50);
    MakeLabel(g, "LYear", FieldLabel(Field::Year), 2, 82, 50);
    MakeLabel(g, "LComment", FieldLabel(Field::Comment), 2, 103, 50);
    MakeLabel(g, "LTrack", FieldLabel(Field::Track), 2, 124, 50);
    MakeLabel(g, "LGenre", FieldLabel(Field::Genre), 150, 124, 42);
    MakeLabel(g, "Label2", FieldLabel(Field::UserUrl), 2, 145, 50);
    MakeLabel(g, "Label3", FieldLabel(Field::Copyright), 150, 145, 42);
    MakeLabel(g, "Label4", FieldLabel(Field::Url), 2, 166, 50);
    MakeLabel(g, "Label5", FieldLabel(Field::EncodedBy), 2, 187, 50);
    MakeLabel(g, "Label6", FieldLabel(Field::Version), 302, 19, 36);
    MakeLabel(g, "LFilePath", tr("路径:"), 308, 40, 30, Qt::AlignLeft);
    MakeLabel(g, "Label1", FieldLabel(Field::Lyrics), 302, 61, 36);

    EdtTitle = Make<QLineEdit>(g, "EdtTitle", 55, 15, 246, 20);
    EdtArtist = Make<QLineEdit>(g, "EdtArtist", 55, 36, 246, 20);
    EdtAlbum = Make<QLineEdit>(g, "EdtAlbum", 55, 57, 246, 20);
    EdtYear = Make<QLineEdit>(g, "EdtYear", 55, 78, 94, 20);
    // The disc beside the year, the album artist beside the web address: short texts both.
    MakeLabel(g, "LDisc", FieldLabel(Field::Disc), 150, 82, 42);
    EdtDisc = Make<QLineEdit>(g, "EdtDisc", 196, 78, 105, 20);
    EdtComment = Make<QLineEdit>(g, "EdtComment", 55, 99, 246, 20);
    EdtTrack = Make<QLineEdit>(g, "EdtTrack", 55, 120, 94, 20);
    ComboGenreID = Make<QComboBox>(g, "ComboGenreID", 196, 120, 105, 20);
    ComboGenreID->setEditable(true);
    ComboGenreID->setEnabled(false);
    ComboGenreID->setInsertPolicy(QComboBox::NoInsert);
    EdtUserURL = Make<QLineEdit>(g, "EdtUserURL", 55, 141, 94, 20);
    EdtCopyright = Make<QLineEdit>(g, "EdtCopyright", 196, 141, 105, 20);
    EdtUrl = Make<QLineEdit>(g, "EdtUrl", 55, 162, 74, 20);
    MakeLabel(g, "LAlbumArtist", FieldLabel(Field::AlbumArtist), 130, 166, 62);
    EdtAlbumArtist = Make<QLineEdit>(g, "EdtAlbumArtist", 196, 162, 105, 20);
    EdtEncodedBy = Make<QLineEdit>(g, "EdtEncodedBy", 55, 183, 94, 20);
    // The composer beside the encoder, where the encoder's short text leaves room.
    MakeLabel(g, "LComposer", FieldLabel(Field::Composer), 150, 187, 42);
    EdtComposer = Make<QLineEdit>(g, "EdtComposer", 196, 183, 105, 20);
    // Which tags the shown MP3 file carries, on the editor's frame line.
    LTagKinds = Make<QLabel>(g, "LTagKinds", 500, 0, 146, 14);
    LTagKinds->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    GbBatch4 = Make<QGroupBox>(g, "GbBatch4", 14, 205, 288, 31);
    GbBatch4->setTitle(tr("批量修改信息"));
    EdtVersion = Make<QLineEdit>(g, "EdtVersion", 340, 15, 306, 20);
    EdtPath = Make<QLineEdit>(g, "EdtPath", 340, 36, 306, 20);
    EdtPath->setReadOnly(true);
    MLyrics = Make<QPlainTextEdit>(g, "MLyrics", 340, 57, 230, 76);
    ImgCover = Make<QLabel>(g, "ImgCover", 574, 57, 72, 76);
    ImgCover->setAlignment(Qt::AlignCenter);
    ImgCover->setFrameShape(QFrame::StyledPanel);
    MLyrics->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    GroupBox2 = Make<QGroupBox>(g, "GroupBox2", 340, 136, 306, 102);
    GroupBox2->setTitle(tr("批量改名规则"));

    auto check = [&](const char* name, const QString& text, int x) {
        auto* c = Make<QCheckBox>(GbBatch4, name, x, 11, 56, 17);
        c->setText(text);
        return c;
    };
    ChkArtist = check("ChkArtist", tr("歌手"), 42);
    ChkAlbum = check("ChkAlbum", tr("专辑"), 99);
    ChkYear = check("ChkYear", tr("年份"), 156);
    ChkComment = check("ChkComment", tr("说明"), 213);
    // The boxes follow the group's title, each as wide as its text: none under the title or
    // under another.
    int boxX = std::max(42, GbBatch4->fontMetrics().horizontalAdvance(GbBatch4->title()) + 16);
    for (QCheckBox* box : {ChkArtist, ChkAlbum, ChkYear, ChkComment}) {
        const int width = box->fontMetrics().horizontalAdvance(box->text()) + 22; // and its box
        box->setGeometry(boxX, box->y(), width, box->height());
        boxX += width + 2;
    }

    auto radio = [&](const char* name, const QString& text, int y, int tag) {
        auto* r = Make<QRadioButton>(GroupBox2, name, 3, y, 300, 17);
        r->setText(text);
        r->setProperty("Tag", tag);
        return r;
    };
    R1 = radio("R1", tr("歌手+歌曲标题: “白云朵 - 忐忑.mp3”"), 13, 1);
    R2 = radio("R2", tr("歌曲标题+歌手: “忐忑 - 白云朵.mp3”"), 35, 2);
    R3 = radio("R3", tr("歌手+(序号)+歌曲标题: “白云朵 - (1)忐忑.mp3”"), 57, 3);
    RadioButton1 = radio("RadioButton1", tr("专辑+歌曲标题: “夜雪 - 忐忑.mp3”"), 79, 4);
    R1->setChecked(true);

    // Tab order, the editor's controls in their own order inside it.
    QWidget* order[] = {BtnAddfile,   BtnAddfolder, BtnSave,        EdtFilter,  LV,
                        EdtTitle,     EdtArtist,    EdtAlbum,       EdtYear,    EdtDisc,
                        EdtComment,   EdtTrack,     ComboGenreID,   EdtPath,    R1,
                        R2,           R3,           RadioButton1,   MLyrics,    EdtUserURL,
                        EdtCopyright, EdtUrl,       EdtAlbumArtist, EdtVersion, EdtEncodedBy,
                        EdtComposer,  ChkArtist,    ChkAlbum,       ChkComment, ChkYear,
                        BtnRename,    BtnBatch,     memads,         EdtSearch};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    auto item = [&](const char* name, const QString& text) {
        QAction* action = PopupMenu2->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto separator = [&](const char* name) {
        PopupMenu2->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    connect(item("N4", tr("添加文件")), &QAction::triggered, this, Guard(&TForm1::BtnAddfileClick));
    connect(item("N5", tr("添加文件夹")), &QAction::triggered, this,
            Guard(&TForm1::BtnAddfolderClick));
    separator("N9");
    connect(item("N1", tr("打开文件所在路径 ")), &QAction::triggered, this,
            Guard(&TForm1::N1Click));
    connect(item("N2", tr("打开文件")), &QAction::triggered, this, Guard(&TForm1::N2Click));
    connect(item("N3", tr("文件属性")), &QAction::triggered, this, Guard(&TForm1::N3Click));
    separator("N7");
    connect(item("N8", tr("百度搜索")), &QAction::triggered, this, Guard(&TForm1::N8Click));
    connect(item("NRepair", tr("修复乱码")), &QAction::triggered, this,
            Guard(&TForm1::NRepairClick));
    connect(item("NRepairNames", tr("修复文件名")), &QAction::triggered, this,
            Guard(&TForm1::NRepairNamesClick));
    connect(item("NCheckFailed", tr("只勾选未完成的")), &QAction::triggered, this,
            Guard(&TForm1::NCheckFailedClick));
    // Choosing rows without a click each: the window's shortcuts work wherever its focus is.
    const std::tuple<const char*, QString, QKeySequence, CheckChoice> ticks[] = {
        {"NCheckAll", tr("全部勾选"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
         CheckChoice::All},
        {"NCheckNone", tr("全部不勾选"), QKeySequence(), CheckChoice::None},
        {"NCheckSelected", tr("勾选选中的行"), QKeySequence(), CheckChoice::Selected},
        {"NCheckInvert", tr("反向勾选"), QKeySequence(), CheckChoice::Invert}};
    for (const auto& [name, text, keys, choice] : ticks) {
        QAction* action = item(name, text);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
        connect(action, &QAction::triggered, this, [this, choice = choice] { CheckRows(choice); });
    }
    // Space ticks or unticks the selected rows, as file managers' lists do (eventFilter: the
    // list would take the key for its own search first).
    LV->installEventFilter(this);
    NRecursive = item("NRecursive", tr("添加文件夹时包含子文件夹"));
    NRecursive->setCheckable(true);
    QAction* undo = item("NUndo", tr("撤销"));
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    addAction(undo); // Ctrl+Z works on the window, not only in the open menu
    connect(undo, &QAction::triggered, this, Guard(&TForm1::NUndoClick));
    connect(item("N6", tr("清空列表")), &QAction::triggered, this, Guard(&TForm1::N6Click));
    connect(LV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu2Popup();
        PopupMenu2->popup(LV->viewport()->mapToGlobal(at));
    });

    Timeads = new QTimer(this);
    Timeads->setObjectName(QStringLiteral("Timeads"));
    Timeads->setInterval(10000);
    connect(Timeads, &QTimer::timeout, this, Guard(&TForm1::TimeadsTimer));

    connect(BtnAddfile, &QPushButton::clicked, this, Guard(&TForm1::BtnAddfileClick));
    connect(BtnSave, &QPushButton::clicked, this, Guard(&TForm1::BtnSaveClick));
    connect(BtnRename, &QPushButton::clicked, this, Guard(&TForm1::BtnRenameClick));
    connect(BtnBatch, &QPushButton::clicked, this, Guard(&TForm1::BtnBatchClick));
    for (QRadioButton* rule : {R1, R2, R3, RadioButton1})
        connect(rule, &QRadioButton::clicked, this, &TForm1::R1Click);
    // A click with the mouse shows the row; so does moving to a row with the keys (a move by
    // mouse is left to the click, which also handles a click that selects nothing).
    LV->viewport()->installEventFilter(this);
    connect(LV->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            QMetaObject::invokeMethod(this, Guard(&TForm1::LVClick), Qt::QueuedConnection);
    });
    connect(BtnAddfolder, &QPushButton::clicked, this, Guard(&TForm1::BtnAddfolderClick));
    // The count follows rows added, removed and ticked.
    connect(FModel, &SongListModel::CountsChanged, this, [this] { CountRowsLater(); });
    connect(EdtFilter, &QLineEdit::textChanged, this,
            [this](const QString& text) { FModel->SetFilter(text); });

    // Group boxes and what they hold draw in teal; labels stay black. The frame runs through
    // the middle of the title, so the small boxes keep room for what they hold.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #b4b4b4; border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; padding: 0px 2px; color: #008080; }"
        "QGroupBox QLineEdit, QGroupBox QComboBox, QGroupBox QPlainTextEdit, QGroupBox QCheckBox,"
        " QGroupBox QRadioButton { color: #008080; }"
        "QGroupBox QLabel { color: black; }"
        "QLineEdit[overLimit=\"true\"] { background: #ffe4e1; }"
        "QLabel#LFilePath { color: palette(window-text); }"));
    FDialogs = std::make_unique<platform::QtFileDialogs>();
    FShell = std::make_unique<platform::Shell>();
    FNetwork = new QNetworkAccessManager(this);
    MSNVersion = new platform::NoticePopup(this);

    connect(EdtYear, &QLineEdit::returnPressed, this, Guard(&TForm1::ImageBaiduClick));
    for (QLineEdit* edit : {EdtTitle, EdtArtist, EdtAlbum, EdtComment, EdtYear})
        connect(edit, &QLineEdit::textChanged, this, &TForm1::MarkByteLimits);
    connect(EdtSearch, &QLineEdit::returnPressed, this, Guard(&TForm1::ImageBaiduClick));
    ImageBaidu->installEventFilter(this);
    connect(StatusBar, &TStatusBar::Clicked, this,
            [this](int x) { Guard(&TForm1::StatusBarClick, x)(); });
}

std::function<void()> TForm1::Guard(void (TForm1::*handler)()) {
    return platform::Guarded([this, handler] { (this->*handler)(); });
}

std::function<void()> TForm1::Guard(void (TForm1::*handler)(int), int argument) {
    return platform::Guarded([this, handler, argument] { (this->*handler)(argument); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list takes the extra room; the editor keeps its place below it, the buttons stay on
    // the bottom line, the search and rename at its right end.
    const int dw = width() - kDesignWidth;
    const int dh = height() - kDesignHeight;
    EdtFilter->setGeometry(8, 5, 656 + dw, 22);
    LV->setGeometry(8, 30, 656 + dw, 136 + dh);
    GroupBox1->move(8, 168 + dh);
    for (QWidget* button : {BtnAddfile, BtnAddfolder, BtnBatch, BtnSave})
        button->move(button->x(), 414 + dh);
    ImageBaidu->move(347 + dw, 413 + dh);
    EdtSearch->move(430 + dw, 416 + dh);
    BtnRename->move(590 + dw, 414 + dh);
    StatusBar->setGeometry(0, 442 + dh, width(), 19);
}

void TForm1::FormCreate() {
    InitMainWindow();
}

void TForm1::InitMainWindow() {
    // The notice poll, unless the settings turn it off (Notices=0): then no request at all.
    FNoticesOn = core::IniFile(core::SettingsPath()).ReadInteger(kSection, "Notices", 1) != 0;
    if (FNoticesOn && platform::ComputerIsOnline())
        Timeads->start();
    FCurrentIndex = 0;
    setAcceptDrops(true);
    FRenameRule = 1;

    ComboGenreID->addItem(QString());
    for (std::string_view name : GenreNames)
        ComboGenreID->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));

    core::IniFile settings(core::SettingsPath());
    move(settings.ReadInteger(kSection, "left", 200), settings.ReadInteger(kSection, "top", 200));
    resize(std::max(kDesignWidth, settings.ReadInteger(kSection, "width", kDesignWidth)),
           std::max(kDesignHeight, settings.ReadInteger(kSection, "height", kDesignHeight)));
    if (settings.ReadInteger(kSection, "maximized", 0) != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
    EdtSearch->setText(
        QString::fromStdString(settings.ReadString(kSection, "Searchmp3", "风儿阵阵吹")));
    // The code page and the ID3v2 choices ("CodePage", "Id3v2Latin1", "AddId3v2").
    FSongFiles = std::make_unique<core::SongFiles>(core::SongOptions::FromSettings(settings));
    FLinks = core::SiteLinks::FromSettings(settings);
    FLastFolder = QString::fromStdString(settings.ReadString(kSection, "LastFolder", ""));
    NRecursive->setChecked(settings.ReadInteger(kSection, "Recursive", 0) != 0);
    // The list's columns as the user left them: widths, and which are shown.
    const QStringList widths =
        QString::fromStdString(settings.ReadString(kSection, "ColumnWidths", "")).split(u',');
    for (int c = 0; c < widths.size() && c < FModel->columnCount(); ++c)
        if (const int width = widths[c].toInt(); width >= 16 && width <= 4000)
            LV->header()->resizeSection(c, width);
    const std::string shown = settings.ReadString(kSection, "ShownColumns", "");
    if (!shown.empty())
        for (int c = 1; c < FModel->columnCount(); ++c)
            LV->setColumnHidden(
                c, !QString::fromStdString(shown).split(u',').contains(QString::number(c)));
    StatusBar->SetPanelText(1, tr(" 联系我们 : ") + QString::fromStdString(FLinks.supportMail));

    EdtSearch->setToolTip(tr("百度搜索:") + EdtSearch->text());
    setWindowTitle(windowTitle() + GetFileVersionText());
}

void TForm1::FormClose() {
    // Closing never waits on the settings: a write that fails is dropped.
    try {
        core::IniFile settings(core::SettingsPath());
        // A maximised window keeps the size and place it comes back to.
        const QRect normal = isMaximized() ? normalGeometry() : QRect(pos(), size());
        settings.Write(kSection, "left", std::to_string(normal.x()));
        settings.Write(kSection, "top", std::to_string(normal.y()));
        settings.Write(kSection, "width", std::to_string(normal.width()));
        settings.Write(kSection, "height", std::to_string(normal.height()));
        settings.Write(kSection, "maximized", isMaximized() ? "1" : "0");
        settings.Write(kSection, "Searchmp3", EdtSearch->text().toStdString());
        settings.Write(kSection, "LastFolder", FLastFolder.toStdString());
        settings.Write(kSection, "Recursive", NRecursive->isChecked() ? "1" : "0");
        QStringList widths, shown;
        for (int c = 0; c < FModel->columnCount(); ++c) {
            widths << QString::number(LV->header()->sectionSize(c));
            if (!LV->isColumnHidden(c))
                shown << QString::number(c);
        }
        settings.Write(kSection, "ColumnWidths", widths.join(u',').toStdString());
        settings.Write(kSection, "ShownColumns", shown.join(u',').toStdString());
        settings.Save();
    } catch (...) {
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // A right click selects its row too (for the context menu): the editor follows it as well.
    const bool click = event->type() == QEvent::MouseButtonRelease &&
                       (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ||
                        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton);
    if (watched == LV && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            CheckRows(CheckChoice::ToggleSelected);
            return true;
        }
    }
    if (click && watched == LV->viewport() &&
        !OnCheckBox(static_cast<QMouseEvent*>(event)->position().toPoint()))
        // After the list has taken the release: a click into a selection of several rows
        // narrows it to the clicked row only then. A tick leaves the editor alone: ticking
        // rows for a batch edit must not throw away what was typed for it.
        QMetaObject::invokeMethod(this, Guard(&TForm1::LVClick), Qt::QueuedConnection);
    else if (click && watched == ImageBaidu)
        Guard (&TForm1::ImageBaiduClick)();
    return QWidget::eventFilter(watched, event);
}

bool TForm1::OnCheckBox(const QPoint& at) const {
    const QModelIndex index = LV->indexAt(at);
    if (!index.isValid() || index.column() != 0)
        return false;
    QStyleOptionViewItem option;
    option.initFrom(LV);
    option.rect = LV->visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return LV->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, LV)
        .contains(at);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Typed texts not saved are asked about, not lost; "取消" keeps the window open.
    if (!LeaveEditor()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

QString TForm1::GetFileVersionText() {
    std::string_view text = core::VersionText();
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

int TForm1::GetBuildNumber() {
    return core::BuildNumberOf(GetFileVersionText().toStdString());
}

void TForm1::SetFileDialogs(std::unique_ptr<platform::FileDialogs> dialogs) {
    FDialogs = std::move(dialogs);
}

// Status bar.

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

QString TStatusBar::PanelText(int panel) const {
    return texts_[panel];
}

void TStatusBar::SetPanelText(int panel, const QString& text) {
    texts_[panel] = text;
    update();
}

int TStatusBar::PanelAt(int x) {
    if (x < 88)
        return 0;
    if (x < 88 + 162)
        return 1;
    return 2;
}

void TStatusBar::SetCountText(const QString& text) {
    count_ = text;
    update();
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int count = count_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(count_) + 12;
    const int lefts[] = {0, 88, 250, std::max(250, width() - count), width()};
    const QString* texts[] = {&texts_[0], &texts_[1], &texts_[2], &count_};
    for (int i = 0; i < 4; ++i) {
        if (lefts[i + 1] <= lefts[i])
            continue;
        QRect panel(lefts[i], 0, lefts[i + 1] - lefts[i] - 2, height());
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(panel.adjusted(0, 1, 0, -1));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(panel.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, *texts[i]);
    }
}

void TStatusBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit Clicked(event->position().toPoint().x());
}

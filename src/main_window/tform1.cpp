/*
 * Builds the panel's window and ties it to its Panel. The constructor creates the controls,
 * registers the window as the panel's observer and status box, binds every event, and then runs
 * DoCreate. Controls carry object names, spoken names and a fixed tab order. The serial component
 * and both timers are only aliased from the panel. Form1 points at the most recently built window;
 * closing the window first closes the panel with the exit reason.
 */
#include "main_window/tform1.h"

#include "common/application.h"

#include <QCloseEvent>
#include <QScopeGuard>

// Cleared by the destructor only while it still points at that window, so destroying an older
// window leaves a newer one's pointer in place.
TForm1 *Form1 = nullptr;

namespace {

// The record of a panel that keeps none: every event does nothing.
RecordEvents noRecord;

} // namespace

// The pointer from new is not kept here, so it is recovered through the panel and held in
// m_ownSettings, which deletes it with the window.
TForm1::TForm1(QWidget *parent) : TForm1(*new SettingsResolver, noRecord, parent)
{
    // The resolver made above is the window's own.
    m_ownSettings.reset(&m_panel->settings());
}

TForm1::TForm1(SettingsResolver &settings, RecordEvents &record, QWidget *parent)
    : TForm(parent), m_panel(new Panel(settings, record, this))
{
    Form1 = this;
    createControls();
    m_panel->addObserver(this);
    m_panel->setStatusBox(this);
    // Texts are in place before the handlers are bound: the intervals stay at
    // 1000 ms although the fields show "1".
    bindEvents();
    DoCreate();
}

TForm1::~TForm1()
{
    // The panel goes with the window's children: it shows nothing more.
    m_panel->removeObserver(this);
    // The panel, as a child, outlives this body, so it must stop calling back into a window that
    // is being destroyed.
    m_panel->setStatusBox(nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls()
{
    SetCaption(QStringLiteral("Form1"));
    SetBounds(280, 229, 458, 364);

    // The same object the panel owns, under the window's own name.
    CommPortDriver1 = m_panel->CommPortDriver1;

    // Each control carries its name, so tests and tools can find it.
    auto button = [this](const char *name, int left, int top, int width, const char *caption) {
        auto *b = new TButton(this);
        b->setObjectName(QLatin1String(name));
        // All buttons are 25 high; memos are 185 by 89 and edits 121 by 21.
        b->SetBounds(left, top, width, 25);
        b->SetCaption(QString::fromUtf8(caption));
        return b;
    };
    auto memo = [this](const char *name, int left, int top) {
        auto *m = new TMemo(this);
        m->setObjectName(QLatin1String(name));
        m->SetBounds(left, top, 185, 89);
        return m;
    };
    auto edit = [this](const char *name, int left, int top, const char *text) {
        auto *e = new TEdit(this);
        e->setObjectName(QLatin1String(name));
        e->SetBounds(left, top, 121, 21);
        e->SetText(QString::fromUtf8(text));
        return e;
    };

    // Created in the header's declaration order; the timer aliases are taken at their declared
    // places.
    Button1 = button("Button1", 296, 40, 115, "отпустить порт");
    Memo1 = memo("Memo1", 16, 80);
    Button2 = button("Button2", 16, 8, 75, "вкл");
    Button3 = button("Button3", 112, 8, 75, "ON");
    Button4 = button("Button4", 16, 48, 75, "Выкл");
    Button5 = button("Button5", 112, 48, 75, "Off");
    Memo2 = memo("Memo2", 16, 184);
    Edit1 = edit("Edit1", 32, 288, "");
    Timer1 = m_panel->Timer1;
    // Both interval fields start at "1"; this text is set before any OnChange exists.
    Edit2 = edit("Edit2", 264, 208, "1");
    Edit3 = edit("Edit3", 280, 256, "1");
    Timer2 = m_panel->Timer2;
    Button6 = button("Button6", 240, 288, 75, "On");
    Button7 = button("Button7", 328, 288, 75, "OFF");
    Button8 = button("Button8", 296, 8, 113, "Зацепить порт");

    // What a screen reader says of each control, in the window's language:
    // a button's name begins with its caption, as voice control asks, and
    // then tells apart the captions that differ only by case.
    const struct
    {
        QWidget *control;
        const char *name;
        const char *description;
    } spoken[] = {
        {Button1, "отпустить порт COM3",
         "Закрывает порт COM3 и отдаёт устройство другим программам"},
        {Memo1, "Журнал порта", "Строки о захвате, освобождении и потере порта COM3"},
        {Button2, "вкл, включить канал 11", "Посылает устройству команду включить канал 11"},
        {Button3, "ON, включить канал 10", "Посылает устройству команду включить канал 10"},
        {Button4, "Выкл, выключить канал 11", "Посылает устройству команду выключить канал 11"},
        {Button5, "Off, выключить канал 10", "Посылает устройству команду выключить канал 10"},
        {Memo2, "Данные от устройства",
         "Каждая порция байтов от устройства; фон зелёный, когда канал 12 включён, и красный, "
         "когда выключен"},
        {Edit1, "Состояние канала 12",
         "Канал 12 словами; когда оно меняется, канал 11 ставится так же, а канал 10 наоборот"},
        {Edit2, "Интервал мигания канала 11, в сотых долях секунды",
         "Сколько сотых долей секунды канал 11 остаётся включённым и выключенным при мигании"},
        {Edit3, "Интервал мигания канала 10, в сотых долях секунды",
         "Сколько сотых долей секунды канал 10 остаётся включённым и выключенным при мигании"},
        {Button6, "On, начать мигание каналов 11 и 10",
         "Запускает оба таймера мигания, каждый со своим интервалом"},
        {Button7, "OFF, остановить мигание каналов 11 и 10",
         "Останавливает оба таймера мигания; каналы остаются как были"},
        {Button8, "Зацепить порт COM3",
         "Открывает порт COM3 и занимает устройство только для этой панели"},
    };
    for (const auto &s : spoken) {
        s.control->setAccessibleName(QString::fromUtf8(s.name));
        s.control->setAccessibleDescription(QString::fromUtf8(s.description));
    }

    QWidget *tabOrder[] = {Button1, Memo1, Button2, Button3, Button4, Button5, Memo2,
                           Edit1,   Edit2, Edit3,   Button6, Button7, Button8};
    // Each control is linked to the next, so Tab walks from Button1 to Button8 in this list's
    // order whatever the layout; 13 controls give 12 links.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::bindEvents()
{
    auto click = [this](TButton *b, void (TForm1::*handler)(TObject *)) {
        // The member pointer is captured by value, so each button calls its own handler.
        b->OnClick = [this, handler](TObject *Sender) { (this->*handler)(Sender); };
    };
    click(Button1, &TForm1::Button1Click);
    click(Button2, &TForm1::Button2Click);
    click(Button3, &TForm1::Button3Click);
    click(Button4, &TForm1::Button4Click);
    click(Button5, &TForm1::Button5Click);
    click(Button6, &TForm1::Button6Click);
    click(Button7, &TForm1::Button7Click);
    click(Button8, &TForm1::Button8Click);

    Edit1->OnChange = [this](TObject *Sender) { Edit1Change(Sender); };
    Edit2->OnChange = [this](TObject *Sender) { Edit2Change(Sender); };
    Edit3->OnChange = [this](TObject *Sender) { Edit3Change(Sender); };
    Timer1->SetOnTimer([this](TObject *Sender) { Timer1Timer(Sender); });
    Timer2->SetOnTimer([this](TObject *Sender) { Timer2Timer(Sender); });

    // The component calls straight from its poll; the dispatcher keeps any
    // error inside the handler, as for every other event.
    const TCommPortDriver::TReceiveDataEvent receive = [this](QObject *Sender, const char *DataPtr,
                                                              uint32_t DataSize) {
        Application->HandleEvent([&] { CommPortDriver1ReceiveData(Sender, DataPtr, DataSize); });
    };
    // The data and packet events both end in CommPortDriver1ReceiveData.
    CommPortDriver1->OnReceiveData = receive;
    CommPortDriver1->OnReceivePacket = receive;

    OnCreate = [this](TObject *Sender) { FormCreate(Sender); };
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The panel closes with the reason before the base handles the event; the reason is "window
    // closed" unless SetExitReason replaced it.
    m_panel->close(m_exitReason);
    TForm::closeEvent(event);
}

QString TForm1::buttonCause(const TButton *button) const
{
    // A button captioned ON gives: button "ON".
    return QStringLiteral("button \"%1\"").arg(button->Caption());
}

void TForm1::showInField(TEdit *field, const QString &text)
{
    // The flag is true only while SetText runs, so change handlers it triggers can tell panel text
    // from typing; the guard resets it even if SetText throws.
    m_showingPanel = true;
    const auto typedFromNowOn = qScopeGuard([this] { m_showingPanel = false; });
    field->SetText(text);
}

// Blinking channels 11 (Timer1) and 10 (Timer2), and their interval fields.
#include "main_window/tform1.h"

void TForm1::Timer1Timer(TObject *)
{
    m_panel->blinkTick(11);
}

void TForm1::Timer2Timer(TObject *)
{
    m_panel->blinkTick(10);
}

void TForm1::Edit2Change(TObject *)
{
    if (!m_showingPanel)
        m_panel->setIntervalText(11, Edit2->Text());
}

void TForm1::Edit3Change(TObject *)
{
    if (!m_showingPanel)
        m_panel->setIntervalText(10, Edit3->Text());
}

void TForm1::intervalChanged(unsigned channel)
{
    // A remote caller's interval shows in its field as if typed there.
    TEdit *field = channel == 11 ? Edit2 : Edit3;
    if (field->Text() != m_panel->intervalText(channel))
        showInField(field, m_panel->intervalText(channel));
}

void TForm1::Button6Click(TObject *)
{
    m_panel->setBlinking(true);
}

void TForm1::Button7Click(TObject *)
{
    m_panel->setBlinking(false);
}

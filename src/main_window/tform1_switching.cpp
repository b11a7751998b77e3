// The four command buttons: one command each, the button's caption its cause.
#include "main_window/tform1.h"

void TForm1::Button2Click(TObject *)
{
    m_panel->sendFromWindow(11, true, buttonCause(Button2));
}

void TForm1::Button3Click(TObject *)
{
    m_panel->sendFromWindow(10, true, buttonCause(Button3));
}

void TForm1::Button4Click(TObject *)
{
    m_panel->sendFromWindow(11, false, buttonCause(Button4));
}

void TForm1::Button5Click(TObject *)
{
    m_panel->sendFromWindow(10, false, buttonCause(Button5));
}

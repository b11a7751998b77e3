// The four command buttons: one command each.
#include "main_window/tform1.h"

#include "device_link/device_messages.h"

void TForm1::Button2Click(TObject *)
{
    send(DeviceMessages::Channel11On);
}

void TForm1::Button3Click(TObject *)
{
    send(DeviceMessages::Channel10On);
}

void TForm1::Button4Click(TObject *)
{
    send(DeviceMessages::Channel11Off);
}

void TForm1::Button5Click(TObject *)
{
    send(DeviceMessages::Channel10Off);
}

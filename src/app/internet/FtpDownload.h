// "FTP-Download" (dialog 102), opened by File > FTP Download...: a modeless window that
// connects to an FTP server, shows its folders and files as a tree (folders open on a
// double click; audio and project files are marked) and downloads the selected file
// into the download folder of the path settings, then opens it as a dropped file is
// opened. Connecting and downloading run on worker threads that the window's 500 ms
// timer watches; the title shows the progress.
#pragma once

#include <memory>
#include <string>

#include "platform/win/windows/Window.h"

// File > FTP Download...: the window (the one that exists, brought up, or a new one).
void OpenFtpDownloadWindow();
// The window, or null (tests).
plat::win::HWND FtpDownloadWindowHandle();
// Whether a worker runs (tests pump until it ends).
bool FtpDownloadBusy();

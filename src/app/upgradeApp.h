#pragma once

#include <wx/app.h>

class upgradeApp : public wxApp
{
public:
    bool OnInit() override;
};

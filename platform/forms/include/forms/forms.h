// The windowing toolkit and the common controls, over Qt Widgets, in twips.
#pragma once

#include "forms/app.h"
#include "forms/command_button.h"
#include "forms/control.h"
#include "forms/control_array.h"
#include "forms/cursors.h"
#include "forms/error.h"
#include "forms/events.h"
#include "forms/form.h"
#include "forms/label.h"
#include "forms/list_view.h"
#include "forms/msgbox.h"
#include "forms/picture_box.h"
#include "forms/tree_view.h"
#include "forms/twips.h"

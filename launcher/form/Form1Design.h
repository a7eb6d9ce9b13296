#pragma once
#include "platform/classlib/classes.h"

// The main window's design: frame, components in creation order, their settings and event bindings.
const TFormDesign& Form1Design();

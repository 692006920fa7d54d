// The predefined window classes of the dialog templates by their ordinals, which a template
// stores in 4 bytes where the class's name would take up to 18.
#pragma once

#define CLASS_BUTTON 0x0080
#define CLASS_EDIT 0x0081
#define CLASS_STATIC 0x0082
#define CLASS_COMBOBOX 0x0085

// kestrova-buttons: the gallery of the shaped button (see widgets/gallery/button_gallery.h).
#include "widgets/gallery/button_gallery.h"

int main(int argc, char** argv) { return kestrova::RunButtonGallery(argc, argv); }

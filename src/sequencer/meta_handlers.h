// Setting up the meta-event handler table, which the song store does when it allocates the
// song image.
#pragma once

void init_meta_handlers();
void install_meta_handlers();

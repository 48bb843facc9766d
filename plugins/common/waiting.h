/* What a bundled plugin shows before its first frame: the window's caption,
 * "trellion · NAME", and a quiet picture that says how to start the sound.
 * The viewer calls init_plugin before it opens its window and render only
 * for frames, so the picture is drawn from an SDL event filter, which SDL
 * calls for the window's first events (focus, the pointer, exposure) while
 * the plugin waits. Start at start_waiting(). */
#ifndef TRELLION_WAITING_H
#define TRELLION_WAITING_H

/* From init_plugin: sets the window's caption to "trellion · " and `name`
 * (UTF-8), and when SDL's video has not started yet and no event filter is
 * set, sets the filter that draws the waiting picture on the video surface
 * until end_waiting(). */
void start_waiting(const char *name);

/* Before every frame: the first call removes the filter (when it is still
 * the one set) and sets the caption again should SDL have had no window for
 * it before; later calls do nothing. Unloading the library removes the
 * filter too. */
void end_waiting(void);

#endif

// monitors.cpp: the monitor the game stands on, picked among those the X server reports, and
// the geometry that fits a frame in it.
#include "monitors.h"

#include "xdesktop.h"

#include <iterator>

namespace {

bool contains(const MonitorRect &m, int px, int py)
{
    return px >= m.x && px < m.x + m.w && py >= m.y && py < m.y + m.h;
}

long area(const MonitorRect &m) { return static_cast<long>(m.w) * m.h; }

} // namespace

int pick_monitor(const MonitorList &list, int px, int py)
{
    int picked = -1;
    for (int i = 0; i < list.count; i++)
        if (contains(list.monitor[i], px, py) && (picked < 0 || area(list.monitor[i]) < area(list.monitor[picked])))
            picked = i;
    if (picked >= 0)
        return picked;
    for (int i = 0; i < list.count; i++)
        if (list.monitor[i].primary)
            return i;
    return list.count > 0 ? 0 : -1;
}

int richest_list(const MonitorList *lists, int nb_lists)
{
    int best = -1;
    for (int l = 0; l < nb_lists; l++)
        if (lists[l].count > 0 && (best < 0 || lists[l].count > lists[best].count))
            best = l;
    return best;
}

bool shows_on_a_monitor(const MonitorList &list, const MonitorRect &place)
{
    if (list.count == 0)
        return true;
    for (int i = 0; i < list.count; i++) {
        const MonitorRect &m = list.monitor[i];
        bool across = place.x < m.x + m.w && m.x < place.x + place.w;
        bool down = place.y < m.y + m.h && m.y < place.y + place.h;
        if (across && down)
            return true;
    }
    return false;
}

int choose_monitor(const MonitorList *lists, int nb_lists, int px, int py, MonitorRect *chosen)
{
    int best = richest_list(lists, nb_lists);
    if (best < 0)
        return -1;
    *chosen = lists[best].monitor[pick_monitor(lists[best], px, py)];
    return best;
}

int largest_scale_within(int width, int height, int area_w, int area_h)
{
    if (width <= 0 || height <= 0)
        return 0;
    int by_width = area_w / width;
    int by_height = area_h / height;
    int scale = by_width < by_height ? by_width : by_height;
    return scale > 0 ? scale : 0;
}

int centred_offset(int frame, int area) { return (area - frame) / 2; }

bool measure_monitor(bool at_window, MonitorRect *chosen, int *nb_monitors)
{
    // XRandR 1.5 knows the monitors as the desktop arranges them; an X server with Xinerama
    // heads of its own (Xvfb +xinerama) lists only its first screen in XRandR.
    MonitorList lists[2];
    if (!x_monitor_lists(&lists[0], &lists[1]))
        return false;
    int px = 0, py = 0;
    if (!(at_window && x_window_centre(&px, &py)))
        x_pointer_position(&px, &py);
    int l = choose_monitor(lists, static_cast<int>(std::size(lists)), px, py, chosen);
    if (l < 0)
        return false;
    *nb_monitors = lists[l].count;
    return true;
}

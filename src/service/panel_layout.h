#pragma once
// Places the boxes of the service panel on the "Settings" page so that none
// of them lies over another box of the page, whatever the model: the page's
// own boxes keep their places, and each service box that is shown takes the
// highest, then leftmost, free place, in a fixed order (the choice of work,
// the progress and data boxes, the report, the reference devices). The page
// scrolls when the window cannot hold them.

// Puts the page's content into a scroll area (once) and lays the panel out;
// the panel is laid out again whenever the page's visible area changes size.
void installServicePanelLayout();
// Lays the panel out from the boxes shown now.
void layoutServicePanel();

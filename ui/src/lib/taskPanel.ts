// The AI task panel lies in the top right corner, right under the title bar, and
// folds to its header line (12rem wide, 12px from the edge) while the pointer is
// elsewhere. While it is shown the document carries TASK_PANEL_ATTR, and a page's
// first row whose right end holds controls takes TASK_PANEL_ROOM, so that header
// line lies over none of them.
export const TASK_PANEL_ATTR = 'data-task-panel'

/** Right padding for a first row that reaches the window's right edge: the folded panel and a gap. */
export const TASK_PANEL_ROOM = '[[data-task-panel]_&]:pr-[13.25rem]'

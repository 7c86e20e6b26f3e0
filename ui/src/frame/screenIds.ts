// The names of the main window's screens. The frame's state remembers the
// active one; the screen table (`app/screens.tsx`) gives each its row.
export const SCREEN_IDS = ["dashboard", "php", "vhosts", "database", "servers", "logs", "tunnel", "about"] as const;

export type ScreenId = (typeof SCREEN_IDS)[number];

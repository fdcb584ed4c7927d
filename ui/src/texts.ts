// texts.ts: interface texts that more than one view shows.

export const PRODUCT_NAME = 'Harborkit Voza';
/** The tour's primary button. */
export const TOUR_NEXT = 'Next';
/** The tooltip of the tips line's button that shows another tip. */
export const NEXT_TIP = 'Next tip';
/** Why the browser host has no Claude usage meter, as the core's usage state words it. */
export const CLAUDE_METER_NEEDS_DESKTOP =
  'The Claude usage meter needs the desktop app: it reads the usage through a web view, which the browser host does not have.';
/** The top bar's short form of it, where the Claude meter would be. */
export const CLAUDE_METER_SHORT = 'The Claude meter needs the desktop app.';

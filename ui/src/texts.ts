// texts.ts: interface texts that more than one view shows.

export const PRODUCT_NAME = 'Harborkit Voza';
/** The tour's primary button. */
export const TOUR_NEXT = 'Next';
/** The tooltip of the tips line's button that shows another tip. */
export const NEXT_TIP = 'Next tip';

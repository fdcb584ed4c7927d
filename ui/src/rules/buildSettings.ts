// buildSettings.ts: addresses this build is made with. Each is a build setting (a VITE_ value
// at build time); an empty one leaves its feature out.

/** The maker's download page, offered on the "Update required" page. */
export const DOWNLOAD_PAGE: string = import.meta.env.VITE_HARBORKIT_DOWNLOAD_PAGE ?? '';
/** The web site's name shown with the download page. */
export const DOWNLOAD_SITE: string = import.meta.env.VITE_HARBORKIT_DOWNLOAD_SITE ?? (DOWNLOAD_PAGE ? new URL(DOWNLOAD_PAGE).host : 'the Harborkit web site');

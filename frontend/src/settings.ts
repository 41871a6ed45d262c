// Values that belong to the deployment rather than to the code: set them for each release.

// Where users ask for help, shown on the upload screen as a mail link.
export const supportEmail = "support@tarnwick.app";

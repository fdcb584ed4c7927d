// The three font families, embedded as files of the bundle (woff2 first, woff as fallback):
// Onest for text, JetBrains Mono for code, Unbounded for display headings.
import '@fontsource/onest/400.css';
import '@fontsource/onest/500.css';
import '@fontsource/onest/600.css';
import '@fontsource/onest/700.css';
import '@fontsource/onest/800.css';
import '@fontsource/jetbrains-mono/400.css';
import '@fontsource/jetbrains-mono/500.css';
import '@fontsource/jetbrains-mono/600.css';
import '@fontsource/unbounded/600.css';

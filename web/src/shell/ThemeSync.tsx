import { useEffect } from 'react';
import { useColorMode } from '@chakra-ui/react';

/** Mirrors the UI kit's colour mode onto <html> and <body> as data-theme. */
export function ThemeSync(): null {
  const { colorMode } = useColorMode();
  useEffect(() => {
    document.documentElement.setAttribute('data-theme', colorMode);
    document.body.setAttribute('data-theme', colorMode);
  }, [colorMode]);
  return null;
}

import { extendTheme } from '@chakra-ui/react';
import { color } from '../styles/tokens';

const fontStack = "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, Cantarell, sans-serif";

export const appTheme = extendTheme({
  config: {
    initialColorMode: 'light',
    useSystemColorMode: false,
  },
  fonts: {
    heading: fontStack,
    body: fontStack,
  },
  colors: {
    brand: {
      main: color.brand,
      100: `${color.brand}1f`,
      300: '#4070b8',
      400: color.brand,
      600: '#2a5489',
    },
  },
  components: {
    // Notices (toasts) are solid alerts: white text on the kit's .500 shades is
    // 3.3-4.1:1; the .700 shades give at least 4.5:1 for every status.
    Alert: {
      variants: {
        solid: (props: { colorScheme: string; colorMode: string }) =>
          props.colorMode === 'light' ? { container: { bg: `${props.colorScheme}.700` } } : {},
      },
    },
    Button: {
      variants: {
        primary: {
          bg: 'brand.400',
          color: 'white',
          _hover: { bg: 'brand.600' },
        },
      },
    },
  },
});

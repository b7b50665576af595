// sprax.display.MorphShape: the script face of a morph-shape character the
// timeline places (zemplar::MorphShapeObject); scripts cannot make one.

package sprax.display {

[native(cls="MorphShapeClass", instance="MorphShapeObject")]
public class MorphShape extends DisplayObject {
    public function MorphShape();
}

}

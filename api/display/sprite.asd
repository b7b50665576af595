// sprax.display.Sprite: a container with a node of its own (natives of
// zemplar::SpriteObject) and a Graphics drawing into it. Its dragging and
// button members come with the sprites' own issue.

package sprax.display {

[native(cls="SpriteClass", instance="SpriteObject")]
public class Sprite extends DisplayObjectContainer {
    public function Sprite();

    [native] private function constructChildren():void;
    [native] public function get graphics():Graphics;
    [native, pending] public function stopDrag():void;
}

}
